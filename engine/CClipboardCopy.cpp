#include "engine/CClipboardCopy.h"

#include "engine/platform/CFile.h"
#include "engine/platform/CTextClipboard.h"
#include "hextext/HexText.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

// The piece of a file read at a time: a whole number of 16-byte lines.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

}  // namespace

void CClipboardCopy::Read(CFile& f, std::size_t maxText)
{
    const std::uint64_t size = f.GetLength();
    if (size == 0) {
        empty_ = true;
        return;
    }
    try {
        if (size > std::numeric_limits<std::size_t>::max() / 4 ||
            ClipboardTextLength(static_cast<std::size_t>(size)) > maxText)
            throw std::bad_alloc();
        text_ = CClipboardText::ForBytes(static_cast<std::size_t>(size));
        const std::size_t pieceSize = std::min<std::size_t>(kReadPiece, static_cast<std::size_t>(size));
        const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[pieceSize]);
        for (std::uint64_t left = size; left > 0 && !cancelled_;) {
            const std::size_t n =
                f.Read(piece.get(), static_cast<std::size_t>(std::min<std::uint64_t>(left, pieceSize)));
            if (n == 0)
                break;  // the file became shorter since its length was read
            text_.AppendHex(piece.get(), n);
            left -= n;
            if (n % 16 != 0)
                break;  // a short read ends the file; a line must not break inside it
        }
    } catch (const std::bad_alloc&) {
        failure_ = "Error allocating memory.";
    } catch (const std::length_error&) {
        failure_ = "Error allocating memory.";
    }
}

std::optional<CClipboardCopy::Notice> CClipboardCopy::Deliver()
{
    if (failure_)
        return Notice{*failure_, MB_ICONHAND};
    if (empty_)
        return Notice{"The file is empty.", MB_OK};
    if (!clipboard_.SetText(std::move(text_)))
        return Notice{"The clipboard could not be opened.", MB_ICONHAND};
    return std::nullopt;
}
