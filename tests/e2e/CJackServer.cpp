#include "tests/e2e/CJackServer.h"

#include <dlfcn.h>
#include <jack/jack.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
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

bool CJackServer::OnPipeWire()
{
    // The file that the loaded libjack's jack_client_open comes from (a symbol looked up in the
    // library itself, not the executable's stub for it).
    static const bool onPipeWire = [] {
        void* library = dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD);
        void* symbol = library ? dlsym(library, "jack_client_open") : nullptr;
        Dl_info info{};
        const bool found = symbol && dladdr(symbol, &info) != 0 && info.dli_fname &&
                           std::string(info.dli_fname).find("pipewire") != std::string::npos;
        if (library)
            dlclose(library);
        return found;
    }();
    return onPipeWire;
}

std::vector<std::string> CJackServer::JackdCommand() const
{
    // A LD_LIBRARY_PATH that puts PipeWire's libjack first (pw-jack) would make jackd one of its
    // clients instead of a server.
    std::vector<std::string> argv{"env", "-u", "LD_LIBRARY_PATH", "jackd", "--no-realtime"};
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
    return argv;
}

std::vector<std::string> CJackServer::PipeWireCommand() const
{
    const char* conf = std::getenv("VARNHOLT_PIPEWIRE_CONF");
    if (!conf || !std::getenv("PIPEWIRE_RUNTIME_DIR")) {
        std::cerr << "CJackServer: on PipeWire's libjack without VARNHOLT_PIPEWIRE_CONF and PIPEWIRE_RUNTIME_DIR: "
                     "run under scripts/with-pipewire\n";
        return {};
    }
    return {"env", "-u", "LD_LIBRARY_PATH", "PIPEWIRE_CORE=" + name_, "pipewire", "-c", conf};
}

bool CJackServer::Start()
{
    const std::vector<std::string> argv = OnPipeWire() ? PipeWireCommand() : JackdCommand();
    if (argv.empty())
        return false;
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
    if (OnPipeWire())
        killed_ = false;  // PipeWire keeps no registry of servers
    if (!killed_ || process_)
        return;
    killed_ = false;
    Start();
    if (process_)
        process_->Stop(SIGTERM, std::chrono::seconds(5));
    process_.reset();
    RemoveLeftovers();
}

bool CJackServer::Signal(int signal)
{
    if (!process_ || !process_->Running() || kill(process_->Pid(), signal) != 0)
        return false;
    if (signal != SIGSTOP)
        return true;
    // kill() returns before every thread of the server has stopped: a request sent meanwhile may
    // still be answered. Wait until the kernel shows the process stopped ("T" in its stat).
    const std::string stat = "/proc/" + std::to_string(process_->Pid()) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(stat);
        std::string line;
        std::getline(file, line);
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool CJackServer::Restart()
{
    Stop(SIGTERM);
    return Start();
}

void CJackServer::RemoveLeftovers() const
{
    std::error_code error;
    if (OnPipeWire()) {
        // A killed daemon leaves its socket and its lock file.
        if (const char* runtime = std::getenv("PIPEWIRE_RUNTIME_DIR")) {
            std::filesystem::remove(std::filesystem::path(runtime) / name_, error);
            std::filesystem::remove(std::filesystem::path(runtime) / (name_ + ".lock"), error);
        }
        return;
    }
    // A killed server leaves its socket and semaphores in /dev/shm; its shared memory is
    // reclaimed by the next server that starts.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with("jack_" + name_ + "_") || file.find("_" + name_ + "_") != std::string::npos)
            std::filesystem::remove(entry.path(), error);
    }
}
