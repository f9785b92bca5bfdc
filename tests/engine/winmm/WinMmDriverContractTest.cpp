// The driver contract over the WinMM backend, on the first input and output device WinMM lists.
// Under wine those are the ALSA sequencer's ports, so the cases run where /dev/snd/seq is (the
// ALSA virtual machine) and skip elsewhere.
#include "engine/mididriver/winmm/CWinMmDriver.h"
#include "tests/engine/contract/DriverContract.h"

namespace {

class CWinMmUnderContract final : public CDriverUnderContract {
public:
    CMidiDriver& Driver() override { return driver_; }
    unsigned InputDevice() override { return 0; }
    unsigned OutputDevice() override { return 0; }

private:
    CWinMmDriver driver_;
};

std::unique_ptr<CDriverUnderContract> MakeWinMm()
{
    auto made = std::make_unique<CWinMmUnderContract>();
    if (made->Driver().InGetNumDevs() == 0 || made->Driver().OutGetNumDevs() == 0)
        return nullptr;
    return made;
}

INSTANTIATE_TEST_SUITE_P(WinMm, DriverContract,
                         ::testing::Values(DriverContractBackend{
                             "Devices", MakeWinMm,
                             "WinMM lists no MIDI input and output device here (under wine: there is no "
                             "ALSA sequencer, /dev/snd/seq, for it to show)"}),
                         DriverContractName);

}  // namespace
