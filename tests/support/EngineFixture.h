// A fixture for engine tests: the engine on the virtual backend alone, capturing what it is sent
// and unpaced unless a test asks for the wire's pace.
#pragma once

#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "tests/support/EngineTestBase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class EngineFixture : public EngineTestBase {
protected:
    EngineFixture();

    // (Re)creates the engine with these settings; the first call is made by the constructor.
    void MakeEngine(unsigned inputDevice = 0, unsigned outputDevice = 0, int blockSize = 8192, int blockCount = 64)
    {
        MakeEngineWith(inputDevice, outputDevice, blockSize, blockCount);
    }
    // One SysEx message of totalLength bytes whose data bytes follow a pattern set by seed.
    static std::vector<std::uint8_t> SysEx(std::size_t totalLength, std::uint8_t seed = 0);

    CVirtualDriver* virtualDriver = nullptr;  // owned by drivers
};
