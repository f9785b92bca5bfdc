// A fixture for engine tests: the engine on the virtual backend, with a dispatcher that the test
// pumps by hand and recorders for the notifications and the user's messages.
#pragma once

#include "engine/CMidi.h"
#include "engine/mididriver/CMidiDriverList.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"
#include "tests/support/CRecordingOwner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class EngineFixture : public ::testing::Test {
protected:
    EngineFixture();
    ~EngineFixture() override;

    // (Re)creates the engine with these settings; the first call is made by the constructor.
    void MakeEngine(unsigned inputDevice = 0, unsigned outputDevice = 0, int blockSize = 8192, int blockCount = 64);
    // Pumps the dispatcher until pred holds or timeout passes; returns pred().
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void PumpAll() { dispatcher.Pump(); }

    std::string TempPath(const std::string& name) const;
    static void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
    static std::vector<std::uint8_t> ReadFile(const std::string& path);
    // Bytes of n values in a pattern that holds no status byte but where asked.
    static std::vector<std::uint8_t> SysEx(std::size_t totalLength, std::uint8_t seed = 0);

    std::vector<std::string> MessageTexts() const;

    CDispatcher dispatcher;
    CRecordingOwner owner;
    CRecordingMessages messages;
    CVirtualDriver* virtualDriver = nullptr;  // owned by drivers
    CMidiDriverList drivers;
    std::unique_ptr<CMidi> engine;
    std::filesystem::path tempDir;
};
