// Receiving into a file under the limits of a POSIX process: a file size limit as a full disk,
// and the memory the blocks take as the process's resident pages tell it.
#include "tests/support/ReceiveFixture.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <tuple>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

class CMidiPosixReceiveTest : public ReceiveFixture {};

// Pages of this process in memory now, in bytes.
std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A full disk must not lose the rest of the dump silently: the user is told, the receive ends,
// and the backup the receive was to replace stays as it was, with no part-written file beside it.
TEST_F(CMidiPosixReceiveTest, FullDiskEndsTheReceiveAndLeavesTheOldFileAsItWas)
{
    MakeEngine(0, 0, 1000, 8);
    const Bytes backup = SysEx(700, 9);
    WriteFile(TempPath("in.syx"), backup);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 2500;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    Start();
    for (int m = 0; m < 5; ++m)
        virtualDriver->Play(SysEx(1000, static_cast<std::uint8_t>(m)));
    const bool ended = PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) > 0; });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    ASSERT_TRUE(ended);
    PumpAll();
    EXPECT_EQ(messages.shown,
              (std::vector<ShownMessage>{
                  {"Error writing to File 13 (" + TempPath("in.syx") + ": File too large)", MB_ICONHAND}}));
    EXPECT_FALSE(engine->IsFileOpen());
    EXPECT_FALSE(engine->IsInputOpen());
    EXPECT_EQ(ReadFile(TempPath("in.syx")), backup);
    EXPECT_FALSE(std::filesystem::exists(TempPath(".in.syx.varnholt-receiving")));
    EXPECT_EQ(engine->KeptBytes(), 0u);
}

// Large blocks take memory only as bytes arrive in them, and what no instrument needs is refused.
TEST_F(CMidiPosixReceiveTest, LargeBlocksAreCommittedOnlyAsTheyFill)
{
    MakeEngine(0, 0, CMidi::kMaxBlockSize, 16);  // 256 MiB of blocks
    [[maybe_unused]] const std::size_t before = ResidentBytes();
    Start();
    EXPECT_EQ(engine->InputBlocksHeld(), 16u);
    [[maybe_unused]] const std::size_t queued = ResidentBytes();
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's calloc writes the zeros itself, so only the other builds can tell.
    EXPECT_LT(queued - std::min(queued, before), std::size_t{32} << 20) << "the blocks' memory was touched at once";
#endif
    const Bytes dump = SysEx(100000);
    EXPECT_EQ(ReceiveAndStop(dump, static_cast<long>(dump.size())), dump);

    for (const auto& [size, count, text] :
         {std::tuple{CMidi::kMaxBlockSize + 1, 64, CMidi::BlockSizeLimitText()},
          std::tuple{8192, CMidi::kMaxBlockCount + 1, CMidi::BlockCountLimitText()}}) {
        MakeEngine(0, 0, size, count);
        messages.shown.clear();
        Start();
        PumpAll();
        EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{text, MB_ICONEXCLAMATION}}));
        EXPECT_FALSE(engine->IsTransferRunning());
        EXPECT_EQ(engine->InputBlocksHeld(), 0u);
    }
}

}  // namespace
