#include "setup/MidiSetupFlow.h"

#include "engine/CMidi.h"
#include "engine/platform/CUserMessages.h"
#include "settings/CSettings.h"
#include "settings/CableRateSetting.h"
#include "setup/CMidiSetupDlg.h"

#include <chrono>
#include <optional>
#include <string>

void RunMidiSetup(wxWindow* parent, CMidi& engine, CMidiDriver& driver, CSettings& settings, CUserMessages& messages)
{
    // A device id too large for an int shows as no port chosen.
    CMidiSetupDlg::Values initial;
    initial.inputIndex = static_cast<int>(engine.GetInputDevice());
    initial.outputIndex = static_cast<int>(engine.GetOutputDevice());
    initial.blockSize = engine.GetBlockSize();
    initial.blockCount = engine.GetBlockCount();
    initial.thru = engine.GetThru();
    initial.messagePause = static_cast<int>(engine.MessagePause().count());
    const CMidiSetupDlg::PortNames names{engine.InputPortName(), engine.OutputPortName()};
    CMidiSetupDlg dialog(parent, driver, initial, names, settings.ReadCableRates());
    if (dialog.ShowModal() != wxID_OK)
        return;

    // Every value is saved even after a failed save; the user hears of the first failure once.
    std::optional<std::string> saveError;
    const auto save = [&settings, &saveError](const char* key, int value) {
        const CIniFile::Result saved = settings.WriteSetupValue(key, value);
        if (!saved.ok && !saveError)
            saveError = saved.error;
    };

    // No port chosen (-1) becomes a device id that opens nothing. The names go first: setting a
    // device closes its port, and with thru on it opens again at once, by the new name.
    engine.SetInputPortName(dialog.GetInputName());
    engine.SetOutputPortName(dialog.GetOutputName());
    // Before the device: a port that opens again at once is paced as chosen.
    const std::string& outputName = dialog.GetOutputName();
    if (const std::optional<bool> paced = dialog.GetCableRateChoice()) {
        const CIniFile::Result saved = settings.WriteCableRate(CableRateKey(outputName), *paced);
        if (!saved.ok && !saveError)
            saveError = saved.error;
    }
    engine.SetCableRate(KeptCableRate(settings, outputName));
    engine.SetInputDevice(static_cast<unsigned>(dialog.GetInputIndex()));
    engine.SetOutputDevice(static_cast<unsigned>(dialog.GetOutputIndex()));
    const auto savePort = [&settings, &saveError](bool input, int deviceId, const std::string& name) {
        const CIniFile::Result saved = settings.WriteSetupPort(input, deviceId, name);
        if (!saved.ok && !saveError)
            saveError = saved.error;
    };
    savePort(true, dialog.GetInputIndex(), dialog.GetInputName());
    savePort(false, dialog.GetOutputIndex(), dialog.GetOutputName());

    // Blocks already queued keep their size; the next receive queues the new ones.
    engine.SetBlockSize(dialog.GetBlockSize());
    engine.SetBlockCount(dialog.GetBlockCount());
    save(CSettings::kBlockSize, dialog.GetBlockSize());
    save(CSettings::kBlockCount, dialog.GetBlockCount());

    engine.SetThru(dialog.GetThru());
    save(CSettings::kThru, dialog.GetThru());

    // The next send takes it.
    engine.SetMessagePause(std::chrono::milliseconds(dialog.GetMessagePause()));
    save(CSettings::kMessagePause, dialog.GetMessagePause());

    if (saveError)
        messages.Show("Settings could not be saved: " + *saveError, MB_ICONEXCLAMATION);
}
