/*
 * Hands one stored text to wxWidgets on request: the toolkit asks for the formats, then the size,
 * then has the bytes copied into its own buffer.
 */
#include "app/CClipboardTextData.h"

#include <cstring>
#include <utility>

CClipboardTextData::CClipboardTextData(CClipboardText text) : text_(std::move(text)) {}

wxDataFormat CClipboardTextData::GetPreferredFormat(Direction) const
{
    return wxDataFormat(wxDF_UNICODETEXT);
}

size_t CClipboardTextData::GetFormatCount(Direction dir) const
{
    // Must equal the entries GetAllFormats writes, as callers size their array by it.
    return dir == Get ? 2 : 0;
}

void CClipboardTextData::GetAllFormats(wxDataFormat* formats, Direction dir) const
{
    if (dir != Get)
        return;
    formats[0] = wxDataFormat(wxDF_UNICODETEXT);
    formats[1] = wxDataFormat(wxDF_TEXT);
}

size_t CClipboardTextData::GetDataSize(const wxDataFormat& format) const
{
    return IsText(format) ? text_.Size() : 0;
}

bool CClipboardTextData::GetDataHere(const wxDataFormat& format, void* buf) const
{
    if (!IsText(format))
        return false;
    // memcpy needs valid pointers even for zero bytes; an empty text skips it and still succeeds.
    if (text_.Size() != 0)
        std::memcpy(buf, text_.Data(), text_.Size());
    return true;
}

bool CClipboardTextData::SetData(const wxDataFormat&, size_t, const void*)
{
    return false;
}

bool CClipboardTextData::IsText(const wxDataFormat& format)
{
    // Must accept each format GetAllFormats lists, or an offered one would report size 0 and fail.
    return format == wxDataFormat(wxDF_UNICODETEXT) || format == wxDataFormat(wxDF_TEXT);
}
