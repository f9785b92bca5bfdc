#include "tests/support/EngineFixture.h"

#include <memory>

EngineFixture::EngineFixture()
{
    auto backend = std::make_unique<CVirtualDriver>();
    virtualDriver = backend.get();
    virtualDriver->SetInstrumentPace(0);  // tests that want the wire's pace ask for it
    virtualDriver->SetCapture(true);
    drivers->Add(std::move(backend));
    MakeEngine();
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
