// A transfer whose file stops answering, as on a network folder that hangs: the calls into the
// engine still answer, Stop and the end of the engine come within a second, and nothing
// received is lost without the user being told.
#include "tests/support/CHangingFolder.h"
#include "tests/support/CRecordingClipboard.h"
#include "tests/support/EngineFixture.h"

#include "hextext/HexText.h"

#include <chrono>
#include <optional>
#include <string>

namespace {

using Completion = CVirtualDriver::Completion;
using Bytes = std::vector<std::uint8_t>;
using Call = CHangingFolder::Call;

constexpr auto kSecond = std::chrono::seconds(1);

class CMidiHungFileTest : public EngineFixture {
protected:
    // The calls of a window must answer while the file hangs.
    void ExpectAnswering()
    {
        EXPECT_LT(Timed([&] {
                      engine->IsTransferRunning();
                      engine->SentTotal();
                      engine->ReceivedTotal();
                      engine->IsFileOpen();
                  }),
                  std::chrono::milliseconds(100));
    }
};

// The send's file hangs in its open, in its first read, or after the first read-ahead piece
// has gone out: Stop ends the send at once, and the file is closed once its call returns.
TEST_F(CMidiHungFileTest, StopEndsASendWhoseFileHangs)
{
    struct Case {
        const char* name;
        unsigned calls;
        std::uint64_t hangAfter;
        long sentBeforeTheHang;
    };
    const Case cases[] = {
        {"open", Call::Open, 0, 0},
        {"first read", Call::Read, 0, 0},
        {"second piece", Call::Read, CMidi::kReadAheadPiece, static_cast<long>(CMidi::kReadAheadPiece)},
    };
    WriteFile(TempPath("out.syx"), SysEx(4 * CMidi::kReadAheadPiece));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHangingFolder hanging(c.calls, c.hangAfter);
        engine->SetFileOpener(hanging.Opener());
        engine->SetFileName(TempPath("out.syx"));
        owner.received.clear();
        engine->StartSend();
        ASSERT_TRUE(hanging.WaitUntilHanging());
        ASSERT_TRUE(PumpUntil([&] { return engine->SentTotal() == c.sentBeforeTheHang; }));
        PumpFor(std::chrono::milliseconds(100));
        EXPECT_EQ(engine->SentTotal(), c.sentBeforeTheHang) << "nothing is sent while the file hangs";
        EXPECT_TRUE(engine->IsTransferRunning());
        ExpectAnswering();

        EXPECT_LT(Timed([&] { engine->StopTransfer(); }), kSecond);
        PumpAll();
        EXPECT_FALSE(engine->IsTransferRunning());
        EXPECT_FALSE(virtualDriver->IsOutputOpen());
        EXPECT_EQ(owner.Count(WM_TRANSFERDONE), 1);
        hanging.Release();
        EXPECT_TRUE(hanging.WaitUntilAllClosed()) << "the file outlived its read";
    }
    EXPECT_TRUE(messages.shown.empty()) << MessageTexts().front();
}

// A receive's file that does not open in time is refused before the input opens and before a
// request goes out, so the instrument is not asked for a dump that has nowhere to go.
TEST_F(CMidiHungFileTest, AReceiveFileThatDoesNotOpenIsRefusedBeforeTheRequest)
{
    CHangingFolder hanging(Call::Open);
    engine->SetFileOpener(hanging.Opener());
    engine->SetFileName(TempPath("in.syx"));
    EXPECT_LT(Timed([&] { engine->StartReceive({0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}); }), kSecond);
    PumpAll();
    EXPECT_EQ(messages.shown,
              (std::vector<ShownMessage>{{CMidi::FileNotAnsweringText(TempPath("in.syx")), MB_ICONHAND}}));
    EXPECT_FALSE(engine->IsTransferRunning());
    EXPECT_FALSE(virtualDriver->IsInputOpen());
    EXPECT_TRUE(virtualDriver->CapturedStream().empty()) << "the request went out";
}

// The received file stops answering after the first message: the dump goes on being received,
// Stop ends the receive at once, and the file is finished in the background, with a message
// now and one when it is complete (or could not be).
TEST_F(CMidiHungFileTest, AReceivedFileThatHangsIsFinishedInTheBackgroundAndSaysSo)
{
    const Bytes dump = SysExMessages(6, 500);
    const std::string path = TempPath("in.syx");
    const std::string stillWriting = "\"" + path +
                                     "\" is still being written: it does not answer (a network folder that hangs, "
                                     "say). The program goes on writing it and says when it is complete; keep the "
                                     "program open until then.";
    struct Case {
        const char* name;
        unsigned calls;
        bool fails;
        std::string end;
    };
    const Case cases[] = {
        {"writes, then recovers", Call::Write, false, "\"" + path + "\" is complete now."},
        {"close, then recovers", Call::Close, false, "\"" + path + "\" is complete now."},
        {"writes, then fails", Call::Write, true,
         "\"" + path + "\" could not be written to the end: Error writing to File 10 (" + path +
             ": Input/output error). Receive the dump again into a file on "
             "another drive."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeEngine(0, 0, 500, 4);
        CHangingFolder hanging(c.calls, 500);
        engine->SetFileOpener(hanging.Opener());
        engine->SetFileName(path);
        messages.shown.clear();
        engine->StartReceive({});
        virtualDriver->Play(dump);
        // Every block comes back and is queued again while the file hangs: none is lost.
        ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == static_cast<long>(dump.size()); }));
        if (c.calls == Call::Write) {
            ASSERT_TRUE(hanging.WaitUntilHanging());
        }
        ExpectAnswering();

        EXPECT_LT(Timed([&] { engine->StopTransfer(); }), kSecond);
        PumpAll();
        EXPECT_FALSE(engine->IsTransferRunning());
        EXPECT_FALSE(virtualDriver->IsInputOpen());
        EXPECT_TRUE(engine->IsFileFinishing());
        EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{stillWriting, MB_ICONEXCLAMATION}}));
        // Meanwhile the file is neither written again nor read.
        engine->StartReceive({});
        engine->StartSend();
        ASSERT_TRUE(PumpUntil([&] { return messages.shown.size() == 3 && !engine->IsTransferRunning(); }));
        const ShownMessage busy{"\"" + path +
                                    "\" is still being written. Wait until it is complete, or choose another "
                                    "file.",
                                MB_ICONEXCLAMATION};
        EXPECT_EQ(messages.shown[1], busy);
        EXPECT_EQ(messages.shown[2], busy);
        messages.shown.resize(1);

        hanging.Release(c.fails);
        ASSERT_TRUE(PumpUntil([&] { return !engine->IsFileFinishing(); }));
        PumpAll();
        ASSERT_EQ(messages.shown.size(), 2u);
        EXPECT_EQ(messages.shown[1].text, c.end);
        if (!c.fails) {
            EXPECT_EQ(ReadFile(path), dump);
        }
        EXPECT_TRUE(hanging.WaitUntilAllClosed());
    }
}

// The end of the engine (the window closing) does not wait for a file that hangs; what was
// received is still written once the file answers, since the worker finishes it on its own.
TEST_F(CMidiHungFileTest, TheEngineEndsAtOnceWhileItsFileHangs)
{
    const Bytes dump = SysExMessages(3, 400);
    {
        CHangingFolder hanging(Call::Read);
        WriteFile(TempPath("out.syx"), dump);
        engine->SetFileOpener(hanging.Opener());
        engine->SetFileName(TempPath("out.syx"));
        engine->StartSend();
        ASSERT_TRUE(hanging.WaitUntilHanging());
        EXPECT_LT(Timed([&] { engine.reset(); }), kSecond) << "send";
    }
    MakeEngine();
    {
        CHangingFolder hanging(Call::Write);
        engine->SetFileOpener(hanging.Opener());
        engine->SetFileName(TempPath("in.syx"));
        engine->StartReceive({});
        virtualDriver->Play(dump);
        ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == static_cast<long>(dump.size()); }));
        ASSERT_TRUE(hanging.WaitUntilHanging());
        EXPECT_LT(Timed([&] { engine.reset(); }), kSecond) << "receive";
        hanging.Release();
        ASSERT_TRUE(hanging.WaitUntilAllClosed());
        EXPECT_EQ(ReadFile(TempPath("in.syx")), dump);
    }
}

// Copy To Clipboard of a file that hangs returns at once and counts as a transfer until Stop;
// one that answers late still reaches the clipboard, and its end is notified.
TEST_F(CMidiHungFileTest, ACopyWhoseFileHangsGoesOnUntilStopOrItsEnd)
{
    WriteFile(TempPath("dump.syx"), {0xF0, 0x01, 0x02, 0xF7});
    CRecordingClipboard clipboard;
    {
        CHangingFolder hanging(Call::Read);
        engine->SetFileOpener(hanging.Opener());
        EXPECT_LT(Timed([&] { engine->CopyFileToClipboard(TempPath("dump.syx"), clipboard); }), kSecond);
        ASSERT_TRUE(hanging.WaitUntilHanging());
        EXPECT_TRUE(engine->IsTransferRunning());
        engine->SetFileName(TempPath("dump.syx"));
        engine->StartSend();
        PumpAll();
        EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{CMidi::kTransferRunningText, MB_OK}}));
        EXPECT_LT(Timed([&] { engine->StopTransfer(); }), kSecond);
        PumpAll();
        EXPECT_FALSE(engine->IsTransferRunning());
        EXPECT_EQ(owner.Count(WM_TRANSFERDONE), 1);
        hanging.Release();
        ASSERT_TRUE(hanging.WaitUntilAllClosed());
        PumpFor(std::chrono::milliseconds(50));
        EXPECT_FALSE(clipboard.text) << "a stopped copy reached the clipboard";
    }
    messages.shown.clear();
    owner.received.clear();
    {
        CHangingFolder hanging(Call::Read);
        engine->SetFileOpener(hanging.Opener());
        engine->CopyFileToClipboard(TempPath("dump.syx"), clipboard);
        ASSERT_TRUE(hanging.WaitUntilHanging());
        hanging.Release();
        ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) == 1; }));
        const Bytes bytes{0xF0, 0x01, 0x02, 0xF7};
        EXPECT_EQ(clipboard.text, BytesToClipboardText(bytes.data(), bytes.size()));
        EXPECT_FALSE(engine->IsTransferRunning());
        EXPECT_TRUE(messages.shown.empty());
    }
}

}  // namespace
