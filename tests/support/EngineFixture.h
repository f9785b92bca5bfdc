// A fixture for engine tests: the engine on the virtual backend alone, capturing what it is sent
// and unpaced unless a test asks for the wire's pace.
#pragma once

#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "tests/support/EngineTestBase.h"

#include <chrono>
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
    // count such messages of length bytes one after another, seeded 0, 1, ...
    static std::vector<std::uint8_t> SysExMessages(int count, std::size_t length);
    // How long fn takes to return: Stop and the end of the engine are bounded, whatever a file does.
    template <class Fn>
    static std::chrono::steady_clock::duration Timed(Fn fn)
    {
        const auto start = std::chrono::steady_clock::now();
        fn();
        return std::chrono::steady_clock::now() - start;
    }

    CVirtualDriver* virtualDriver = nullptr;  // owned by drivers
};
