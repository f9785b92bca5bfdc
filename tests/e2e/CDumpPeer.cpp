/*
 * Runs the dump script as a child process and speaks with it in lines: "play" goes to its input,
 * and its reports are read back through WaitFor and Said.
 */
#include "tests/e2e/CDumpPeer.h"

#include <csignal>
#include <thread>

namespace {

// Two digits a byte, high half first: F0 and 7E give "F07E".
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static const char* const digits = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

}  // namespace

CDumpPeer::CDumpPeer(const std::string& client, const std::string& dumpPath, const std::vector<std::uint8_t>& request)
{
    std::vector<std::string> argv{"/usr/bin/python3", VARNHOLT_E2E_DIR "/dump_peer.py", client, dumpPath};
    if (!request.empty())
        argv.push_back(Hex(request));
    process_ = std::make_unique<CChildProcess>(argv, CChildProcess::Pipes::InAndOut, true);
}

CDumpPeer::~CDumpPeer()
{
    process_->CloseInput();
    // Up to 500 waits of 10 ms, about 5 seconds, before SIGTERM.
    for (int i = 0; i < 500 && process_->Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    process_->Stop(SIGTERM, std::chrono::seconds(5));
}

bool CDumpPeer::WaitFor(const std::string& line, std::chrono::milliseconds timeout)
{
    std::string got;
    return process_->ReadLine(got, timeout) && got == line;
}

bool CDumpPeer::Said(const std::string& prefix)
{
    std::string got;
    // The line is kept once read, so later calls test the same line, whatever their prefix.
    if (said_.empty() && process_->ReadLine(got, std::chrono::milliseconds(0)))
        said_ = got;
    return !said_.empty() && said_.starts_with(prefix);
}

bool CDumpPeer::Play()
{
    return process_->WriteLine("play");
}
