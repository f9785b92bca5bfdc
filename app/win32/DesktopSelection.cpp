#include "app/DesktopSelection.h"

CTextClipboard* DesktopSelection()
{
    return nullptr;  // wxMSW's clipboard serves the text from CClipboardTextData
}
