#include "tests/e2e/JackEngineFixture.h"

#include <memory>

JackEngineFixture::JackEngineFixture()
{
    UseServer({});
}

void JackEngineFixture::UseServer(const std::string& serverName)
{
    auto list = std::make_unique<CMidiDriverList>();
    auto backend = std::make_unique<CJackDriver>(serverName);
    jack = backend.get();
    list->Add(std::move(backend));
    ReplaceDrivers(std::move(list));
    MakeEngine();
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
