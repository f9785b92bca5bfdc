// Copy To Clipboard in the engine: the file read piece by piece into one text, and the messages
// for a text that cannot be made.
#include "tests/support/CRecordingClipboard.h"
#include "tests/support/EngineFixture.h"

#include "commands/HexText.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <optional>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lowers the process's address-space limit to what it uses now plus headroom, for its lifetime.
class CAddressSpaceLimit {
public:
    explicit CAddressSpaceLimit(std::size_t headroom)
    {
        ::getrlimit(RLIMIT_AS, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = VmSize() + headroom;
        ::setrlimit(RLIMIT_AS, &lowered);
    }
    ~CAddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &saved_); }
    CAddressSpaceLimit(const CAddressSpaceLimit&) = delete;
    CAddressSpaceLimit& operator=(const CAddressSpaceLimit&) = delete;

private:
    static rlim_t VmSize()
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0)
                return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
        return 0;
    }

    rlimit saved_{};
};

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

TEST_F(CMidiClipboardTest, ATextThatCannotBeMadeIsAnAllocationError)
{
    // A sparse file of 1 GB needs 3.1 GB of text and takes no disk space.
    const std::string path = TempPath("large.syx");
    {
        std::ofstream file(path, std::ios::binary);
    }
    ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);

    struct Case {
        const char* name;
        std::size_t headroom;     // address space left to the process; 0: no limit
        std::size_t maxTextSize;  // what the clipboard can serve
    };
    const Case cases[] = {{"memory runs out", std::size_t{256} << 20, std::numeric_limits<std::size_t>::max()},
                          {"longer than the clipboard serves", 0, std::size_t{1} << 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        clipboard.maxTextSize = c.maxTextSize;
        {
            std::optional<CAddressSpaceLimit> limit;
            if (c.headroom != 0)
                limit.emplace(c.headroom);
            engine->CopyFileToClipboard(path, clipboard);
            // The text is made on the file's worker thread, under the same limit until it ends.
            ASSERT_TRUE(PumpUntil([&] { return !engine->IsTransferRunning(); }));
        }
        PumpAll();
        EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{"Error allocating memory.", MB_ICONHAND}}));
        EXPECT_FALSE(clipboard.text.has_value());
        EXPECT_FALSE(engine->IsFileOpen());
    }
}

}  // namespace
