#include "app/CWxClipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

bool CWxClipboard::SetText(const std::string& text)
{
    if (!wxTheClipboard->Open())
        return false;
    const bool set = wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
    if (set)
        wxTheClipboard->Flush();  // false without a clipboard manager: the text stays ours
    wxTheClipboard->Close();
    return set;
}
