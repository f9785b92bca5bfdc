/*
 * Builds a driver list holding one virtual driver, set to capture without pacing, and then the
 * engine on top of it. The SysEx helpers make its test data.
 */
#include "tests/support/EngineFixture.h"

#include "tests/support/TestBlocks.h"

#include <memory>

EngineFixture::EngineFixture()
{
    auto backend = std::make_unique<CVirtualDriver>();
    // Taken before the move below, which leaves backend empty.
    virtualDriver = backend.get();
    virtualDriver->SetInstrumentPace(0);  // tests that want the wire's pace ask for it
    virtualDriver->SetCapture(true);
    drivers->Add(std::move(backend));
    MakeEngine();
}

std::vector<std::uint8_t> EngineFixture::SysEx(std::size_t totalLength, std::uint8_t seed)
{
    return testblocks::PatternSysEx(totalLength, seed);
}

std::vector<std::uint8_t> EngineFixture::SysExMessages(int count, std::size_t length)
{
    std::vector<std::uint8_t> bytes;
    for (int m = 0; m < count; ++m) {
        // Data bytes keep seven bits of the seed, so message 128 equals message 0.
        const std::vector<std::uint8_t> one = SysEx(length, static_cast<std::uint8_t>(m));
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}
