/*
 * Puts the real engine on a driver list that holds one JACK backend, and finds device ids by full
 * port name. The constructor already makes an engine on the default server; UseServer swaps the
 * driver list, waits for outstanding JACK calls and only then makes the engine anew. The id
 * lookups go through that list, while the missed-cycle check reads the backend directly through
 * jack.
 */
#include "tests/e2e/JackEngineFixture.h"

#include "tests/e2e/CJackServer.h"
#include "tests/e2e/JackCallsDrained.h"

#include <chrono>
#include <memory>

JackEngineFixture::JackEngineFixture()
{
    UseServer({});
}

void JackEngineFixture::UseServer(const std::string& serverName)
{
    auto list = std::make_unique<CMidiDriverList>();
    auto backend = std::make_unique<CJackDriver>(serverName);
    // Taken before the move, which leaves backend null; the object itself stays where it is, so
    // jack is valid as long as the list owns it.
    jack = backend.get();
    list->Add(std::move(backend));
    ReplaceDrivers(std::move(list));
    EXPECT_TRUE(WaitForJackCallsDrained()) << "the backend before did not finish closing its client";
    MakeEngine();
}

std::optional<unsigned> JackEngineFixture::InputId(const std::string& portName)
{
    // The count renews the list that the ids refer to, so an id found here holds only until the
    // next count.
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

std::optional<unsigned> JackEngineFixture::ListedInputId(const std::string& portName)
{
    std::optional<unsigned> id;
    PumpUntil([&] { return (id = InputId(portName)).has_value(); }, std::chrono::seconds(2));
    return id;
}

std::optional<unsigned> JackEngineFixture::ListedOutputId(const std::string& portName)
{
    std::optional<unsigned> id;
    PumpUntil([&] { return (id = OutputId(portName)).has_value(); }, std::chrono::seconds(2));
    return id;
}

std::optional<std::string> JackEngineFixture::CyclesMissedOnPipeWire(const std::string& text,
                                                                     std::uint64_t peerMissedCycles)
{
    if (!CJackServer::OnPipeWire())
        return std::nullopt;
    if (peerMissedCycles > 0)
        return "PipeWire ran " + std::to_string(peerMissedCycles) +
               " cycles without the test's peer on this loaded machine: what they carried to it is lost";
    if (!jack || jack->MissedCycles() == 0)
        return std::nullopt;
    const std::string warning = "The JACK server skipped processing cycles during the";
    bool warned = text.find(warning) != std::string::npos;
    for (const std::string& shown : MessageTexts())
        warned = warned || shown.starts_with(warning);
    // Missed cycles without a warning are no excuse: the case goes on and its own checks decide.
    if (!warned)
        return std::nullopt;
    return "PipeWire ran " + std::to_string(jack->MissedCycles()) +
           " cycles without the backend on this loaded machine, and the program warned of it";
}
