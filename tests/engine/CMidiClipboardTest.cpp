// Copy To Clipboard in the engine: the file read piece by piece into one text, and the messages
// for a text that cannot be made.
#include "tests/support/CRecordingClipboard.h"
#include "tests/support/EngineFixture.h"

#include "hextext/HexText.h"

#include <fstream>
#include <optional>

namespace {

using Bytes = std::vector<std::uint8_t>;

class CMidiClipboardTest : public EngineFixture {
protected:
    CRecordingClipboard clipboard;
};

TEST_F(CMidiClipboardTest, TheTextRunsOnAcrossThePiecesTheFileIsReadIn)
{
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    for (std::size_t size : {std::size_t{1}, std::size_t{17}, kPiece, kPiece + 53, 2 * kPiece + 16}) {
        SCOPED_TRACE(size);
        Bytes bytes(size);
        std::uint32_t state = static_cast<std::uint32_t>(size);
        for (auto& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        const std::string path = TempPath("dump.syx");
        WriteFile(path, bytes);
        clipboard.text.reset();

        engine->CopyFileToClipboard(path, clipboard);
        // A copy longer than the engine waits for (a slow machine, a sanitizer) ends through the queue.
        ASSERT_TRUE(PumpUntil([&] { return !engine->IsTransferRunning(); }));
        PumpAll();
        ASSERT_TRUE(clipboard.text.has_value());
        EXPECT_TRUE(*clipboard.text == BytesToClipboardText(bytes.data(), bytes.size()));
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_FALSE(engine->IsFileOpen());
    }
}

}  // namespace
