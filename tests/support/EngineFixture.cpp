#include "tests/support/EngineFixture.h"

#include <fstream>
#include <iterator>
#include <random>

EngineFixture::EngineFixture()
{
    auto backend = std::make_unique<CVirtualDriver>();
    virtualDriver = backend.get();
    virtualDriver->SetInstrumentPace(0);  // tests that want the wire's pace ask for it
    virtualDriver->SetCapture(true);
    drivers.Add(std::move(backend));

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::random_device random;
    tempDir = std::filesystem::temp_directory_path() /
              ("varnholt-" + std::string(info ? info->name() : "test") + "-" + std::to_string(random()));
    std::filesystem::create_directories(tempDir);
    MakeEngine();
}

EngineFixture::~EngineFixture()
{
    engine.reset();
    dispatcher.Pump();
    std::error_code ignored;
    std::filesystem::remove_all(tempDir, ignored);
}

void EngineFixture::MakeEngine(unsigned inputDevice, unsigned outputDevice, int blockSize, int blockCount)
{
    engine.reset();
    dispatcher.Pump();
    engine = std::make_unique<CMidi>(&owner, dispatcher, messages, drivers, inputDevice, outputDevice, blockSize,
                                     blockCount);
}

bool EngineFixture::PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        dispatcher.Pump();
        if (pred())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // What pred waits for may not be a post (a block handed to the driver): poll briefly.
        dispatcher.PumpFor(std::min<std::chrono::microseconds>(
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - now), std::chrono::microseconds(200)));
        if (pred())
            return true;
    }
}

std::string EngineFixture::TempPath(const std::string& name) const
{
    return (tempDir / name).string();
}

void EngineFixture::WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> EngineFixture::ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> EngineFixture::SysEx(std::size_t totalLength, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes;
    if (totalLength == 0)
        return bytes;
    bytes.push_back(0xF0);
    for (std::size_t i = 1; i + 1 < totalLength; ++i)
        bytes.push_back(static_cast<std::uint8_t>((i * 7 + seed) & 0x7F));
    if (totalLength > 1)
        bytes.push_back(0xF7);
    return bytes;
}

std::vector<std::string> EngineFixture::MessageTexts() const
{
    std::vector<std::string> texts;
    for (const auto& m : messages.shown)
        texts.push_back(m.text);
    return texts;
}
