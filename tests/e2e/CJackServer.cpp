#include "tests/e2e/CJackServer.h"

#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

std::string CJackServer::UniqueName()
{
    static std::atomic<int> counter{0};
    return "varnholt-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

CJackServer::CJackServer(std::string name) : name_(std::move(name))
{
    Start();
}

CJackServer::~CJackServer()
{
    Stop(SIGTERM);
    Reclaim();
}

bool CJackServer::Start()
{
    std::vector<std::string> argv{"jackd", "--no-realtime"};
    if (const char* options = std::getenv("VARNHOLT_JACKD_OPTIONS")) {
        std::istringstream words(options);
        for (std::string word; words >> word;)
            argv.push_back(word);
    }
    for (const std::string& arg : {std::string("-n"), name_, std::string("-d"), std::string("dummy"),
                                   std::string("-r"), std::to_string(kSampleRate), std::string("-p"),
                                   std::to_string(kPeriodFrames)})
        argv.push_back(arg);
    process_ = std::make_unique<CChildProcess>(argv, CChildProcess::Pipes::None, false);
    if (!process_->Started())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && process_->Running()) {
        jack_status_t status{};
        jack_client_t* probe = jack_client_open("varnholt-probe",
                                                static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                                &status, name_.c_str());
        if (probe) {
            jack_client_close(probe);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool CJackServer::Running()
{
    return process_ && process_->Running();
}

bool CJackServer::Stop(int signal)
{
    if (!process_)
        return true;
    bool stopped = process_->Stop(signal, std::chrono::seconds(5));
    killed_ = killed_ || signal == SIGKILL;
    if (!stopped) {
        stopped = process_->Stop(SIGKILL, std::chrono::seconds(5));
        killed_ = true;
    }
    process_.reset();
    RemoveLeftovers();
    return stopped;
}

void CJackServer::Reclaim()
{
    if (!killed_ || process_)
        return;
    killed_ = false;
    Start();
    if (process_)
        process_->Stop(SIGTERM, std::chrono::seconds(5));
    process_.reset();
    RemoveLeftovers();
}

bool CJackServer::Restart()
{
    Stop(SIGTERM);
    return Start();
}

void CJackServer::RemoveLeftovers() const
{
    // A killed server leaves its socket and semaphores in /dev/shm; its shared memory is
    // reclaimed by the next server that starts.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with("jack_" + name_ + "_") || file.find("_" + name_ + "_") != std::string::npos)
            std::filesystem::remove(entry.path(), error);
    }
}
