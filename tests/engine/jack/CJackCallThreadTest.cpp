// The call thread is where libjack talks to the server's socket. A server that ends while a call
// writes to it must cost that call an error, not the whole program a SIGPIPE.
#include "engine/mididriver/jack/CJackCallThread.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Writes to a socket whose other end has closed, as libjack does to a server that has just ended.
int WriteToAClosedPeer()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return -1;
    close(ends[1]);
    const char byte = 0;
    const int error = write(ends[0], &byte, 1) < 0 ? errno : 0;
    close(ends[0]);
    return error;
}

TEST(CJackCallThreadTest, AWriteToAServerThatEndedFailsInsteadOfEndingTheProgram)
{
    // As a user's program has it: a SIGPIPE that is not blocked ends the process.
    ASSERT_NE(signal(SIGPIPE, SIG_DFL), SIG_ERR);
    CJackCallThread calls;
    int onTheCallThread = 0;
    int onAThreadItMade = 0;
    ASSERT_TRUE(calls.Run(
        [&] {
            onTheCallThread = WriteToAClosedPeer();
            // libjack's notification and process threads are made by calls on this thread.
            std::thread([&] { onAThreadItMade = WriteToAClosedPeer(); }).join();
        },
        5s));
    EXPECT_EQ(onTheCallThread, EPIPE);
    EXPECT_EQ(onAThreadItMade, EPIPE);
}

}  // namespace
