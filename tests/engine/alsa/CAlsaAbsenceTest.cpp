// The backend on a machine without a sequencer device: no ports, nothing printed, and the engine's
// opens fail quietly. These tests run only where /dev/snd/seq is missing.
#include "engine/CMidi.h"
#include "engine/mididriver/CMidiDriverList.h"
#include "engine/mididriver/MidiDriverFactory.h"
#include "engine/mididriver/alsa/CAlsaDriver.h"
#include "engine/mididriver/alsa/CAlsaSequencer.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "engine/platform/CDispatcher.h"
#include "tests/support/CRecordingOwner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Everything written to file descriptors 1 and 2 between construction and Finish.
class OutputCapture {
public:
    OutputCapture()
    {
        // Text buffered before the capture has to leave now, or a later flush would put it into
        // the capture file.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        file_ = std::tmpfile();
        savedOut_ = dup(STDOUT_FILENO);
        savedErr_ = dup(STDERR_FILENO);
        // Both descriptors share the file's one write position, so output and errors follow each
        // other instead of overwriting.
        dup2(fileno(file_), STDOUT_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }
    // Restores the descriptors when a test leaves before Finish. A null file_ marks the capture as
    // finished.
    ~OutputCapture()
    {
        if (file_)
            Finish();
    }
    // To be called once at most: it closes the saved descriptors and the file.
    std::string Finish()
    {
        // Flushed while the descriptors still point at the file; otherwise buffered text would be
        // missing from the capture and reach the real output later.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        dup2(savedOut_, STDOUT_FILENO);
        dup2(savedErr_, STDERR_FILENO);
        close(savedOut_);
        close(savedErr_);
        std::string text;
        std::rewind(file_);
        // Read as int, so that a byte of 0xFF is not taken for EOF.
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_))
            text.push_back(static_cast<char>(c));
        std::fclose(file_);
        file_ = nullptr;
        return text;
    }

private:
    std::FILE* file_ = nullptr;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

class AlsaWithoutSequencer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running.
        if (std::filesystem::exists("/dev/snd/seq"))
            GTEST_SKIP() << "/dev/snd/seq exists: these tests are about a machine without a sequencer device";
    }
};

TEST_F(AlsaWithoutSequencer, HasNoPortsAndPrintsNothing)
{
    std::string printed;
    {
        OutputCapture capture;
        CAlsaDriver driver;
        const unsigned inputs = driver.InGetNumDevs();
        const unsigned outputs = driver.OutGetNumDevs();
        // A known value, to show that a failed name query leaves the caller's string alone.
        std::string name = "unchanged";
        const MMRESULT inName = driver.InGetDevName(0, name);
        HMIDIIN in = nullptr;
        HMIDIOUT out = nullptr;
        const MMRESULT inOpen = driver.InOpen(&in, 0, MidiCallback{});
        const MMRESULT outOpen = driver.OutOpen(&out, 0, MidiCallback{});
        const int client = driver.ClientId();
        // Results are gathered first and checked only after this call, because a failure printed
        // by an expectation during the capture would end up in the captured text.
        printed = capture.Finish();

        EXPECT_EQ(inputs, 0u);
        EXPECT_EQ(outputs, 0u);
        EXPECT_EQ(inName, MMSYSERR_BADDEVICEID);
        EXPECT_EQ(name, "unchanged");
        EXPECT_EQ(inOpen, MMSYSERR_BADDEVICEID);
        EXPECT_EQ(outOpen, MMSYSERR_BADDEVICEID);
        EXPECT_EQ(in, nullptr);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(client, -1);
        // Six asks within moments: the open was tried once.
        EXPECT_EQ(driver.SequencerOpenAttempts(), 1u);
        EXPECT_EQ(driver.InputOverruns(), 0u);
    }
    EXPECT_EQ(printed, "");
}

TEST_F(AlsaWithoutSequencer, ConstructionDoesNotTryToOpen)
{
    // The sequencer is opened on first use, so a driver that has only been constructed counts no
    // attempt.
    CAlsaDriver driver;
    EXPECT_EQ(driver.SequencerOpenAttempts(), 0u);
}

TEST_F(AlsaWithoutSequencer, AFailedOpenIsTriedAgainOnlyAfterTheInterval)
{
    // Within the interval a failed open is not repeated: 100 calls return false after a single
    // attempt. With an interval of zero, as below, each of three calls tries again and the count
    // is 3.
    CAlsaSequencer patient(std::chrono::hours(1));
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(patient.Open());
    EXPECT_EQ(patient.OpenAttempts(), 1u);

    CAlsaSequencer eager(std::chrono::milliseconds(0));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(eager.Open());
    EXPECT_EQ(eager.OpenAttempts(), 3u);
    EXPECT_FALSE(eager.IsOpen());
    // Queries on a sequencer that never opened give empty results.
    EXPECT_TRUE(eager.QueryPorts().empty());
    EXPECT_TRUE(eager.InputDescriptors().empty());
}

TEST_F(AlsaWithoutSequencer, TheEngineFailsToOpenPortsQuietly)
{
    CDispatcher dispatcher;
    CRecordingOwner owner;
    CRecordingMessages messages;
    CMidiDriverList drivers;
    drivers.Add(std::make_unique<CAlsaDriver>());
    std::string printed;
    // Starts at -1, so the 0 expected below must have come from the engine.
    int input = -1;
    int output = -1;
    {
        OutputCapture capture;
        CMidi engine(&owner, dispatcher, messages, drivers, 0, 0, 1024, 4);
        input = engine.OpenInput();
        output = engine.OpenOutput();
        // Delivers whatever the failed opens may have posted, so that a message box or a print
        // arising from it would still be noticed.
        dispatcher.Pump();
        printed = capture.Finish();
    }
    EXPECT_EQ(input, 0);
    EXPECT_EQ(output, 0);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(printed, "");
}

TEST_F(AlsaWithoutSequencer, TheProgramsDriverListHoldsOnlyTheVirtualInstrument)
{
    std::string printed;
    // Declared outside the block because the list is used again after the capture ends.
    MidiDrivers drivers;
    {
        OutputCapture capture;
        drivers = CreateMidiDrivers();
        // Asking for the count is what makes the ALSA driver try its open, so it has to happen
        // while output is captured.
        drivers.list->InGetNumDevs();
        printed = capture.Finish();
    }
    ASSERT_NE(drivers.virtualDriver, nullptr);
    // The ALSA driver adds no ports, which leaves the virtual instrument alone in both lists, at
    // id 0.
    EXPECT_EQ(drivers.list->InGetNumDevs(), 1u);
    EXPECT_EQ(drivers.list->OutGetNumDevs(), 1u);
    std::string name;
    ASSERT_EQ(drivers.list->OutGetDevName(0, name), MMSYSERR_NOERROR);
    EXPECT_EQ(name, CVirtualDriver::kPortName);
    EXPECT_EQ(printed, "");
}

}  // namespace
