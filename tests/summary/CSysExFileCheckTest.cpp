// The summary of a file read on a worker of its own: done once, with ready called once on the
// worker's thread; a file that hangs holds neither the asking thread nor the check's end.
#include "summary/CSysExFileCheck.h"

#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "tests/support/CHangingFolder.h"
#include "tests/support/CTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(CSysExFileCheckTest, SummarisesTheWholeFileAndSaysItIsReadyOnce)
{
    CTempFolder folder{"varnholt-file-check"};
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < 3 * CSysExFileCheck::kReadPiece + 7) {
        const std::vector<std::uint8_t> bank = CVirtualInstrument::DemoBank();
        bytes.insert(bytes.end(), bank.begin(), bank.end());
    }
    const std::string path = folder.Write("bank.syx", bytes);
    std::atomic<int> ready{0};
    std::atomic<bool> onAnotherThread{false};
    const std::thread::id asking = std::this_thread::get_id();
    CSysExFileCheck check(path, [&] {
        ++ready;
        onAnotherThread = std::this_thread::get_id() != asking;
    });
    ASSERT_TRUE(check.Wait(5s));
    const std::optional<SysExSummary> summary = check.Summary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->totalBytes, bytes.size());
    EXPECT_EQ(summary->checksRight, bytes.size() / CVirtualInstrument::kMessageLength);
    EXPECT_EQ(check.BytesRead(), bytes.size());
    EXPECT_FALSE(check.Error());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(onAnotherThread);
}

// The owner leaves while the read hangs: the destructor returns at once, ready never comes
// after it, and the file is closed once the call returns.
TEST(CSysExFileCheckTest, AFileThatHangsHoldsNeitherTheOwnerNorItsEnd)
{
    CTempFolder folder{"varnholt-file-check"};
    const std::string path = folder.Write("bank.syx", CVirtualInstrument::DemoBank());
    CHangingFolder hanging(CHangingFolder::Read);
    std::atomic<bool> ownerGone{false};
    std::atomic<bool> readyAfterTheOwner{false};
    {
        CSysExFileCheck check(
            path, [&] { readyAfterTheOwner = readyAfterTheOwner || ownerGone; }, hanging.Opener());
        ASSERT_TRUE(hanging.WaitUntilHanging());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(check.Wait(100ms));
        EXPECT_FALSE(check.Done());
        EXPECT_FALSE(check.Summary());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
    ownerGone = true;
    hanging.Release();
    EXPECT_TRUE(hanging.WaitUntilAllClosed());
    EXPECT_FALSE(readyAfterTheOwner);

    // A failure is the check's end too, with the message a send's read gives.
    CHangingFolder failing(CHangingFolder::Read);
    CSysExFileCheck check(path, {}, failing.Opener());
    ASSERT_TRUE(failing.WaitUntilHanging());
    failing.Release(true);
    ASSERT_TRUE(check.Wait(5s));
    EXPECT_FALSE(check.Summary());
    EXPECT_EQ(check.FailureText(), "Error reading from File 10 (" + path + ": Input/output error)");
}

}  // namespace
