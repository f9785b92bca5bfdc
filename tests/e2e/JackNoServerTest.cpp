// The JACK backend on a machine where no JACK server runs: no ports, nothing printed, and the
// connection tried again only about once a second.
#include "engine/mididriver/jack/CJackDriver.h"
#include "engine/platform/CDispatcher.h"
#include "tests/e2e/CCapturedOutput.h"
#include "tests/support/CRecordingOwner.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <thread>

namespace {

TEST(JackNoServerTest, ListsNoPortsAndPrintsNothing)
{
    // The process id gives a name that no server should be running under, and keeps test programs
    // run side by side apart.
    const std::string absent = "varnholt-absent-" + std::to_string(getpid());
    // Both variables must be set before the driver connects: the first names the server libjack
    // uses by default, the second keeps libjack from starting one itself.
    setenv("JACK_DEFAULT_SERVER", absent.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);

    CDispatcher dispatcher;
    CRecordingOwner target;
    CCapturedOutput captured;
    // These start values, like those of named, opened and connected, fail the checks below, so a
    // result that is never written cannot pass.
    unsigned inputs = 99, outputs = 99, attempts = 0;
    std::string name;
    MMRESULT named = MMSYSERR_NOERROR, opened = MMSYSERR_NOERROR;
    bool connected = true;
    {
        // The driver ends with this block, before the text is read, so whatever its destructor
        // prints counts too.
        CJackDriver driver;
        inputs = driver.InGetNumDevs();
        outputs = driver.OutGetNumDevs();
        named = driver.InGetDevName(0, name);
        HMIDIOUT out = nullptr;
        opened = driver.OutOpen(&out, 0, MidiCallback{&dispatcher, &target});
        // The two counts, the name and the open all came within a second, so together they may
        // cost one attempt.
        attempts = driver.ConnectAttempts();
        connected = driver.IsConnected();
    }
    const std::string printed = captured.Text();

    EXPECT_EQ(inputs, 0u);
    EXPECT_EQ(outputs, 0u);
    EXPECT_EQ(named, MMSYSERR_BADDEVICEID);
    EXPECT_NE(opened, MMSYSERR_NOERROR);
    EXPECT_FALSE(connected);
    EXPECT_EQ(attempts, 1u) << "calls within a second tried the server again";
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(dispatcher.Empty());
}

TEST(JackNoServerTest, TriesAgainAfterASecond)
{
    const std::string absent = "varnholt-absent-" + std::to_string(getpid());
    CJackDriver driver(absent);
    EXPECT_EQ(driver.OutGetNumDevs(), 0u);
    EXPECT_EQ(driver.ConnectAttempts(), 1u);
    // 100 ms past the one-second limit, so the next call makes attempt 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(driver.InGetNumDevs(), 0u);
    EXPECT_EQ(driver.ConnectAttempts(), 2u);
}

}  // namespace
