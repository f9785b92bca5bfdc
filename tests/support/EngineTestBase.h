// What every fixture of tests through the real engine needs, whatever backend it runs on: the
// engine over a list of drivers that the derived fixture fills, a dispatcher that the test pumps
// by hand, recorders for the notifications and the user's messages, and a folder for the transfer
// files. Everything here lives on the test's thread, which is the engine's UI thread.
#pragma once

#include "engine/CMidi.h"
#include "engine/mididriver/CMidiDriverList.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"
#include "tests/support/CRecordingOwner.h"
#include "tests/support/CTempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class EngineTestBase : public ::testing::Test {
protected:
    EngineTestBase();
    // The engine goes first, then what it posted, then the drivers.
    ~EngineTestBase() override;

    // (Re)creates the engine on drivers with these settings.
    void MakeEngineWith(unsigned inputDevice, unsigned outputDevice, int blockSize, int blockCount);
    // Drops the engine, then the drivers, and puts newDrivers in their place (no engine until
    // the next MakeEngineWith).
    void ReplaceDrivers(std::unique_ptr<CMidiDriverList> newDrivers);

    // Pumps the dispatcher until pred holds or timeout passes; returns pred(). What pred waits
    // for need not be a post (a block handed to a driver), so it is polled every 200 µs too.
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void PumpFor(std::chrono::milliseconds duration);
    void PumpAll() { dispatcher.Pump(); }

    std::string TempPath(const std::string& name) const { return folder.Path(name); }
    static void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
    static std::vector<std::uint8_t> ReadFile(const std::string& path);
    std::vector<std::string> MessageTexts() const;

    CDispatcher dispatcher;
    CRecordingOwner owner;
    CRecordingMessages messages;
    CTempFolder folder{"varnholt-engine-test"};
    std::unique_ptr<CMidiDriverList> drivers = std::make_unique<CMidiDriverList>();
    std::unique_ptr<CMidi> engine;
};
