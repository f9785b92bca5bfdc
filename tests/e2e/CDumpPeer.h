// The mido instrument of dump_peer.py on the server of JACK_DEFAULT_SERVER: it plays a SysEx
// dump, when told or when its input receives a request. The test thread alone calls it.
#pragma once

#include "tests/e2e/CChildProcess.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDumpPeer {
public:
    // Output port "<client>:out"; with a request also the input port "<client>-in:in".
    CDumpPeer(const std::string& client, const std::string& dumpPath, const std::vector<std::uint8_t>& request = {});
    // Closes its input, so that it ends by itself and closes its JACK clients in order: a client
    // that just dies holds up a synchronous server until its timeout.
    ~CDumpPeer();
    CDumpPeer(const CDumpPeer&) = delete;
    CDumpPeer& operator=(const CDumpPeer&) = delete;

    // Whether its next line is line, within timeout.
    bool WaitFor(const std::string& line, std::chrono::milliseconds timeout);
    // Without waiting: whether its next line has come and starts with prefix.
    bool Said(const std::string& prefix);
    bool Play();

private:
    std::unique_ptr<CChildProcess> process_;
    std::string said_;
};
