#include "app/CWxClipboard.h"

#include "app/CClipboardTextData.h"
#include "app/DesktopSelection.h"

#include <wx/clipbrd.h>

#include <climits>
#include <utility>

bool CWxClipboard::SetText(CClipboardText text)
{
    if (CTextClipboard* own = DesktopSelection())
        return own->SetText(std::move(text));
    if (!wxTheClipboard->Open())
        return false;
    const bool set = wxTheClipboard->SetData(new CClipboardTextData(std::move(text)));
    if (set)
        wxTheClipboard->Flush();  // false without a clipboard manager: the text stays ours
    wxTheClipboard->Close();
    return set;
}

std::size_t CWxClipboard::MaxTextSize() const
{
    return INT_MAX - 1;  // wx adds one for a terminating NUL
}
