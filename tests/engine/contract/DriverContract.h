// The driver contract (CMidiDriver.h) as one suite run over every backend: each backend's test
// executable instantiates DriverContract with the backends it can reach.
#pragma once

#include "engine/mididriver/CMidiDriver.h"
#include "engine/platform/CDispatcher.h"
#include "tests/support/CRecordingOwner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// A backend made ready for the suite: one input and one output device it can open.
class CDriverUnderContract {
public:
    virtual ~CDriverUnderContract() = default;
    virtual CMidiDriver& Driver() = 0;
    virtual unsigned InputDevice() = 0;
    virtual unsigned OutputDevice() = 0;
    // Makes output blocks stay pending from now on (until a reset); false when it cannot.
    virtual bool HoldOutput() { return false; }
    // Whether the devices behind open ports can be made to vanish, and making them.
    virtual bool CanVanish() const { return false; }
    virtual bool Vanish() { return false; }
};

struct DriverContractBackend {
    std::string name;
    std::function<std::unique_ptr<CDriverUnderContract>()> make;
    // Why make gave nothing, for the skip: what is missing here.
    std::string unreachable = "cannot be reached here";
};

class DriverContract : public ::testing::TestWithParam<DriverContractBackend> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the backend's device; the port is closed by TearDown if the test leaves it open.
    HMIDIIN OpenInput();
    HMIDIOUT OpenOutput();
    // Pumps the dispatcher until pred holds; false after timeout.
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

    std::unique_ptr<CDispatcher> dispatcher;
    std::unique_ptr<CRecordingOwner> owner;
    std::unique_ptr<CDriverUnderContract> backend;
    CMidiDriver* driver = nullptr;
    HMIDIIN in = nullptr;
    HMIDIOUT out = nullptr;
};

// For INSTANTIATE_TEST_SUITE_P: the backend's name as the case name.
std::string DriverContractName(const ::testing::TestParamInfo<DriverContractBackend>& info);
