// A fixture for tests through the real engine on the JACK backend: the engine on a driver list
// that holds one CJackDriver, with what every engine fixture has (tests/support/EngineTestBase.h).
#pragma once

#include "engine/mididriver/jack/CJackDriver.h"
#include "tests/support/EngineTestBase.h"

#include <optional>
#include <string>

class JackEngineFixture : public EngineTestBase {
protected:
    JackEngineFixture();

    // The backend on this server (empty: JACK_DEFAULT_SERVER); drops the engine made before.
    void UseServer(const std::string& serverName);
    // (Re)creates the engine with these settings.
    void MakeEngine(unsigned inputDevice = 0, unsigned outputDevice = 0, int blockSize = 2048, int blockCount = 16)
    {
        MakeEngineWith(inputDevice, outputDevice, blockSize, blockCount);
    }

    // Device ids of the JACK ports of that full name, from a fresh list; nullopt when absent.
    std::optional<unsigned> InputId(const std::string& portName);
    std::optional<unsigned> OutputId(const std::string& portName);
    // The same once the port is listed: a server may show other clients a port a moment after
    // it was made (PipeWire does). nullopt when it is not listed within 2 s.
    std::optional<unsigned> ListedInputId(const std::string& portName);
    std::optional<unsigned> ListedOutputId(const std::string& portName);

    // PipeWire runs a cycle without a client that is late for it, and on a loaded machine the
    // clients, which do not run in real time here, can be late. When the backend missed cycles
    // the program warns, and what they carried may be lost; when the peer did, what they
    // carried to it is lost. When that is what happened on PipeWire (the backend's missed cycles
    // counted and the warning among the messages shown or in text, or peerMissedCycles > 0),
    // the reason to skip the rest of the case; nullopt otherwise.
    std::optional<std::string> CyclesMissedOnPipeWire(const std::string& text = {}, std::uint64_t peerMissedCycles = 0);

    CJackDriver* jack = nullptr;  // owned by drivers
};
