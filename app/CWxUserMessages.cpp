#include "app/CWxUserMessages.h"

#include <wx/msgdlg.h>

void CWxUserMessages::Show(const std::string& text, MessageBoxType type)
{
    long icon = wxICON_NONE;  // wxMessageBox would add an information icon to a plain message
    if (type == MB_ICONHAND)
        icon = wxICON_ERROR;
    else if (type == MB_ICONEXCLAMATION)
        icon = wxICON_EXCLAMATION;
    wxMessageBox(wxString::FromUTF8(text), "Varnholt", wxOK | icon, parent_);
}
