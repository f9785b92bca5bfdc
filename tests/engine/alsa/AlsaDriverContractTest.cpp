// The driver contract over the ALSA backend: on the stand-in sequencer everywhere, and on the
// kernel's sequencer where /dev/snd/seq is (with a client of the test's own as the device).
#include "engine/mididriver/alsa/CAlsaDriver.h"
#include "tests/engine/alsa/CSequencerPeer.h"
#include "tests/engine/alsa/FakeSequencer.h"
#include "tests/engine/contract/DriverContract.h"

#include <filesystem>

namespace {

// Readable, writable and open to subscription both ways, so one port can serve as input and as
// output.
constexpr unsigned kBoth =
    SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
constexpr unsigned kSoftware = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
constexpr unsigned kHardware = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE;
// Used for the port list and again in Vanish; the two must agree, or the exit would name a client
// that has no port.
constexpr int kInterfaceClient = 24;

// Runs the driver on a fake sequencer with two fixed ports, so blocked output and a vanishing
// device can be produced on any machine.
class CStandInUnderContract final : public CDriverUnderContract {
public:
    CStandInUnderContract()
    {
        auto sequencer = std::make_unique<FakeSequencer>(std::vector<CAlsaPortList::Port>{
            {20, 0, "Synth", "Synth Port", kBoth, kSoftware},
            {kInterfaceClient, 0, "Interface", "MIDI 1", kBoth, kHardware},
        });
        // Taken before the move, which leaves the local pointer empty. It stays valid as long as
        // driver_ lives.
        fake_ = sequencer.get();
        driver_ = std::make_unique<CAlsaDriver>(std::move(sequencer));
    }
    CMidiDriver& Driver() override { return *driver_; }
    unsigned InputDevice() override { return 1; }
    unsigned OutputDevice() override { return 1; }
    bool HoldOutput() override
    {
        // Nothing here lifts the block again, so it lasts until this object is gone.
        fake_->SetBlocked(true);
        return true;
    }
    bool CanVanish() const override { return true; }
    bool Vanish() override
    {
        // A client exit concerns no single port, hence -1. Only the interface leaves; the synth at
        // client 20 stays.
        fake_->Announce(SND_SEQ_EVENT_CLIENT_EXIT, kInterfaceClient, -1);
        return true;
    }

private:
    FakeSequencer* fake_;  // owned by driver_
    std::unique_ptr<CAlsaDriver> driver_;
};

class CKernelUnderContract final : public CDriverUnderContract {
public:
    CKernelUnderContract() : peer_("Varnholt Contract Peer", kSoftware) {}
    // Has to hold before the device ids are used: Find returns -1 for an unlisted peer, and the
    // casts below would turn that into a huge id.
    bool Ok() { return peer_.Ok() && Find(true) >= 0 && Find(false) >= 0; }
    CMidiDriver& Driver() override { return driver_; }
    unsigned InputDevice() override { return static_cast<unsigned>(Find(true)); }
    unsigned OutputDevice() override { return static_cast<unsigned>(Find(false)); }
    bool CanVanish() const override { return true; }
    bool Vanish() override
    {
        // Here the device goes by losing its port, where the fake announces the exit of a whole
        // client.
        peer_.DeletePort();
        return true;
    }

private:
    // The peer's place in the input or output list, -1 when it is not listed.
    int Find(bool input)
    {
        const unsigned count = input ? driver_.InGetNumDevs() : driver_.OutGetNumDevs();
        for (unsigned id = 0; id < count; ++id) {
            std::string name;
            const MMRESULT result = input ? driver_.InGetDevName(id, name) : driver_.OutGetDevName(id, name);
            // Matches by address, since other clients may carry the same name. An id whose name
            // cannot be read is passed over.
            if (result == MMSYSERR_NOERROR && name.find(peer_.Address()) != std::string::npos)
                return static_cast<int>(id);
        }
        return -1;
    }

    // Members are destroyed in reverse order, so driver_ goes first while the peer still exists.
    CSequencerPeer peer_;  // outlives the driver, which is subscribed to it
    CAlsaDriver driver_;
};

std::unique_ptr<CDriverUnderContract> MakeKernel()
{
    if (!std::filesystem::exists("/dev/snd/seq"))
        return nullptr;
    auto kernel = std::make_unique<CKernelUnderContract>();
    // The device file alone is not enough: the result is also null when the peer could not be set
    // up or is not listed in both directions.
    return kernel->Ok() ? std::move(kernel) : nullptr;
}

INSTANTIATE_TEST_SUITE_P(Alsa, DriverContract,
                         ::testing::Values(DriverContractBackend{"StandInSequencer",
                                                                 [] {
                                                                     return std::make_unique<CStandInUnderContract>();
                                                                 }},
                                           DriverContractBackend{"KernelSequencer", MakeKernel}),
                         DriverContractName);

}  // namespace
