// Copy To Clipboard when the text cannot be made: memory runs out under a POSIX address-space
// limit, or the text is longer than the clipboard serves.
#include "tests/support/CRecordingClipboard.h"
#include "tests/support/EngineFixture.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <optional>

namespace {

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

class CMidiPosixClipboardTest : public EngineFixture {
protected:
    CRecordingClipboard clipboard;
};

TEST_F(CMidiPosixClipboardTest, ATextThatCannotBeMadeIsAnAllocationError)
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
