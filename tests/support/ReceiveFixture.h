// The engine on the virtual backend, receiving into a file of the test's temporary folder.
#pragma once

#include "tests/support/EngineFixture.h"

#include <cstdint>
#include <string>
#include <vector>

class ReceiveFixture : public EngineFixture {
protected:
    using Bytes = std::vector<std::uint8_t>;

    void Start(const Bytes& request = {}, const std::string& name = "in.syx")
    {
        engine->SetFileName(TempPath(name));
        engine->StartReceive(request);
    }
    // Plays bytes, waits until the engine has counted them, and stops.
    Bytes ReceiveAndStop(const Bytes& played, long expectedCount)
    {
        virtualDriver->Play(played, 7);
        EXPECT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == expectedCount; }));
        engine->StopTransfer();
        PumpAll();
        return ReadFile(TempPath("in.syx"));
    }
};
