// The driver contract over the JACK backend, each case on a private server of its own, so that
// the server can go away under the ports.
#include "engine/mididriver/jack/CJackDriver.h"
#include "tests/e2e/CJackPeer.h"
#include "tests/e2e/CJackServer.h"
#include "tests/engine/contract/DriverContract.h"

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

class CJackUnderContract final : public CDriverUnderContract {
public:
    CJackUnderContract() : peer_("varnholt-contract", server_.Name()), driver_(server_.Name()) {}
    // Empty when ready; else what did not come up.
    std::string Fault()
    {
        if (!server_.Running())
            return "the private JACK server did not start";
        if (!peer_.Ok())
            return "the peer could not open a JACK client on the private server";
        // A server may show other clients a port a moment after it was made (PipeWire does).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (Find(true) < 0 || Find(false) < 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                return "the backend does not list the peer's ports";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }
    CMidiDriver& Driver() override { return driver_; }
    unsigned InputDevice() override { return static_cast<unsigned>(Find(true)); }
    unsigned OutputDevice() override { return static_cast<unsigned>(Find(false)); }
    bool CanVanish() const override { return true; }
    bool Vanish() override { return server_.Stop(SIGTERM); }

private:
    int Find(bool input)
    {
        const std::string wanted = input ? peer_.OutputName() : peer_.InputName();
        const unsigned count = input ? driver_.InGetNumDevs() : driver_.OutGetNumDevs();
        for (unsigned id = 0; id < count; ++id) {
            std::string name;
            const MMRESULT result = input ? driver_.InGetDevName(id, name) : driver_.OutGetDevName(id, name);
            if (result == MMSYSERR_NOERROR && name == wanted)
                return static_cast<int>(id);
        }
        return -1;
    }

    // In this order: the driver and the peer let go of the server before it is stopped.
    CJackServer server_;
    CJackPeer peer_;
    CJackDriver driver_;
};

std::unique_ptr<CDriverUnderContract> MakeJack()
{
    auto jack = std::make_unique<CJackUnderContract>();
    const std::string fault = jack->Fault();
    EXPECT_TRUE(fault.empty()) << fault;
    return fault.empty() ? std::move(jack) : nullptr;
}

INSTANTIATE_TEST_SUITE_P(Jack, DriverContract, ::testing::Values(DriverContractBackend{"PrivateServer", MakeJack}),
                         DriverContractName);

}  // namespace
