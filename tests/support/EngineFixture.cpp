#include "tests/support/EngineFixture.h"

#include "tests/support/TestBlocks.h"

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
    return testblocks::PatternSysEx(totalLength, seed);
}
