// Plain text on the desktop's clipboard, served straight from the bytes it owns: offered as
// UTF8_STRING (wxDF_UNICODETEXT) and STRING (wxDF_TEXT), which are the same bytes for ASCII text.
#pragma once

#include "hextext/CClipboardText.h"

#include <wx/dataobj.h>

class CClipboardTextData final : public wxDataObject {
public:
    explicit CClipboardTextData(CClipboardText text);

    wxDataFormat GetPreferredFormat(Direction dir = Get) const override;
    size_t GetFormatCount(Direction dir = Get) const override;
    void GetAllFormats(wxDataFormat* formats, Direction dir = Get) const override;
    size_t GetDataSize(const wxDataFormat& format) const override;
    bool GetDataHere(const wxDataFormat& format, void* buf) const override;
    // Only offered for reading: setting is refused.
    bool SetData(const wxDataFormat& format, size_t len, const void* buf) override;

private:
    static bool IsText(const wxDataFormat& format);

    CClipboardText text_;
};
