// A fixture for tests through the real engine on the JACK backend: the engine on a driver list
// that holds one CJackDriver, a dispatcher that the test pumps, recorders for the notifications
// and the user's messages, and a folder for the transfer files.
#pragma once

#include "engine/CMidi.h"
#include "engine/mididriver/CMidiDriverList.h"
#include "engine/mididriver/jack/CJackDriver.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"
#include "tests/support/CRecordingOwner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class JackEngineFixture : public ::testing::Test {
protected:
    JackEngineFixture();
    ~JackEngineFixture() override;

    // The backend on this server (empty: JACK_DEFAULT_SERVER); drops the engine made before.
    void UseServer(const std::string& serverName);
    // (Re)creates the engine with these settings.
    void MakeEngine(unsigned inputDevice = 0, unsigned outputDevice = 0, int blockSize = 2048, int blockCount = 16);

    // Device ids of the JACK ports of that full name, from a fresh list; nullopt when absent.
    std::optional<unsigned> InputId(const std::string& portName);
    std::optional<unsigned> OutputId(const std::string& portName);

    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void PumpFor(std::chrono::milliseconds duration);

    std::string TempPath(const std::string& name) const;
    static void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
    static std::vector<std::uint8_t> ReadFile(const std::string& path);
    std::vector<std::string> MessageTexts() const;

    CDispatcher dispatcher;
    CRecordingOwner owner;
    CRecordingMessages messages;
    CJackDriver* jack = nullptr;  // owned by drivers
    std::unique_ptr<CMidiDriverList> drivers;
    std::unique_ptr<CMidi> engine;
    std::filesystem::path tempDir;
};
