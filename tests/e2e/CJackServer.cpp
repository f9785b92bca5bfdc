#include "tests/e2e/CJackServer.h"

#include <jack/jack.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

// JACK keeps its server registry in /dev/shm, and a killed server's slot stays there. Run by
// hand, outside scripts/with-jackd (which gives its command a private /dev/shm already), a test
// process moves itself into a mount namespace with a tmpfs of its own on /dev/shm, so that the
// servers it kills leave nothing behind. This runs before main: the mount namespace belongs to
// the calling thread, and every thread and child started later inherits it. Only as root, and
// only when no outer server is named (its clients would no longer find it).
bool EnterPrivateJackRegistry()
{
    if (std::getenv("VARNHOLT_JACK_PRIVATE_SHM") || std::getenv("JACK_DEFAULT_SERVER") || geteuid() != 0)
        return false;
    if (unshare(CLONE_NEWNS) != 0)
        return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("varnholt-jack-shm", "/dev/shm", "tmpfs", 0, "mode=1777,size=512m") != 0)
        return false;
    setenv("VARNHOLT_JACK_PRIVATE_SHM", "1", 1);
    return true;
}

[[maybe_unused]] const bool privateJackRegistry = EnterPrivateJackRegistry();

}  // namespace

std::string CJackServer::UniqueName()
{
    static std::atomic<int> counter{0};
    return "varnholt-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

CJackServer::CJackServer(std::string name, Mode mode) : name_(std::move(name)), mode_(mode)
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
            if (mode_ == Mode::AsConfigured || (word != "-S" && word != "--sync"))
                argv.push_back(word);
    }
    if (mode_ == Mode::Synchronous)
        argv.push_back("-S");
    for (const std::string& arg : {std::string("-n"), name_, std::string("-d"), std::string("dummy"), std::string("-r"),
                                   std::to_string(kSampleRate), std::string("-p"), std::to_string(kPeriodFrames)})
        argv.push_back(arg);
    process_ = std::make_unique<CChildProcess>(argv, CChildProcess::Pipes::None, false);
    if (!process_->Started())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && process_->Running()) {
        jack_status_t status{};
        jack_client_t* probe = jack_client_open(
            "varnholt-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, name_.c_str());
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
