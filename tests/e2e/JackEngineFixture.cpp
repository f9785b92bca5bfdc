#include "tests/e2e/JackEngineFixture.h"

#include <fstream>
#include <iterator>
#include <random>
#include <thread>

JackEngineFixture::JackEngineFixture()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::random_device random;
    tempDir = std::filesystem::temp_directory_path() /
              ("varnholt-jack-" + std::string(info ? info->name() : "test") + "-" + std::to_string(random()));
    std::filesystem::create_directories(tempDir);
    UseServer({});
}

JackEngineFixture::~JackEngineFixture()
{
    engine.reset();
    dispatcher.Pump();
    drivers.reset();
    dispatcher.Pump();
    std::error_code ignored;
    std::filesystem::remove_all(tempDir, ignored);
}

void JackEngineFixture::UseServer(const std::string& serverName)
{
    engine.reset();
    dispatcher.Pump();
    drivers = std::make_unique<CMidiDriverList>();
    auto backend = std::make_unique<CJackDriver>(serverName);
    jack = backend.get();
    drivers->Add(std::move(backend));
    MakeEngine();
}

void JackEngineFixture::MakeEngine(unsigned inputDevice, unsigned outputDevice, int blockSize, int blockCount)
{
    engine.reset();
    dispatcher.Pump();
    engine = std::make_unique<CMidi>(&owner, dispatcher, messages, *drivers, inputDevice, outputDevice, blockSize,
                                     blockCount);
}

std::optional<unsigned> JackEngineFixture::InputId(const std::string& portName)
{
    const unsigned count = drivers->InGetNumDevs();
    for (unsigned id = 0; id < count; ++id) {
        std::string name;
        if (drivers->InGetDevName(id, name) == MMSYSERR_NOERROR && name == portName)
            return id;
    }
    return std::nullopt;
}

std::optional<unsigned> JackEngineFixture::OutputId(const std::string& portName)
{
    const unsigned count = drivers->OutGetNumDevs();
    for (unsigned id = 0; id < count; ++id) {
        std::string name;
        if (drivers->OutGetDevName(id, name) == MMSYSERR_NOERROR && name == portName)
            return id;
    }
    return std::nullopt;
}

bool JackEngineFixture::PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        dispatcher.Pump();
        if (pred())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        dispatcher.PumpFor(std::min<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now), std::chrono::milliseconds(5)));
    }
}

void JackEngineFixture::PumpFor(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    PumpUntil([deadline] { return std::chrono::steady_clock::now() >= deadline; }, duration);
}

std::string JackEngineFixture::TempPath(const std::string& name) const
{
    return (tempDir / name).string();
}

void JackEngineFixture::WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> JackEngineFixture::ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> JackEngineFixture::MessageTexts() const
{
    std::vector<std::string> texts;
    for (const auto& m : messages.shown)
        texts.push_back(m.text);
    return texts;
}
