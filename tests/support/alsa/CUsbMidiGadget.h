// The USB-MIDI device that scripts/with-alsa-vm --usb-midi brings up, as a test drives it: the
// instrument at its far end (the gadget's raw MIDI hw:fmidi,0), its plug (the gadget's UDC), and
// the kernel's figures for the host side's raw MIDI input, read from /proc apart from the engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _snd_rawmidi;

class CUsbMidiGadget {
public:
    using Bytes = std::vector<std::uint8_t>;
    // The host side's sequencer port, as the backend names its client and port.
    static constexpr const char* kPortName = "USB MIDI Gadget:USB MIDI Gadget MIDI 1";
    static constexpr const char* kDeviceSide = "hw:fmidi,0";
    static constexpr const char* kHostSide = "hw:Gadget,0,0";
    static constexpr std::size_t kDefaultInputBuffer = 4096;

    // Whether both cards are there and the host side's client has joined the sequencer.
    static bool Present();

    CUsbMidiGadget();
    ~CUsbMidiGadget();  // the device plugged in again, snd-seq-midi's input buffer as it was
    CUsbMidiGadget(const CUsbMidiGadget&) = delete;
    CUsbMidiGadget& operator=(const CUsbMidiGadget&) = delete;

    // The instrument plays: writes every byte into the device side, in pieces of piece bytes
    // with pause after each, and waits until the kernel has passed them on. False on a failure.
    bool Play(const Bytes& bytes, std::size_t piece = SIZE_MAX,
              std::chrono::microseconds pause = std::chrono::microseconds(0));
    // What the device side has read until count bytes have come or timeout has passed.
    Bytes Read(std::size_t count, std::chrono::milliseconds timeout);
    // Opens the device side's input with room for bytes, so that a send at USB speed is not
    // cut by the reader; the first Read opens it with 1 MiB.
    bool Listen(std::size_t bufferBytes = 1 << 20);

    // The cable out: the gadget leaves the bus, and the host side's card with it.
    bool Unplug();
    // In again: true once the host side's port is back.
    bool PlugIn(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // snd-seq-midi's input buffer for the raw MIDI inputs it opens from now on.
    static bool SetInputBuffer(std::size_t bytes);
    // The kernel's count of bytes the host side's input dropped, while it is open.
    static std::optional<std::uint64_t> HostOverruns();
    // The events the sequencer could not queue for the named client for want of room in its
    // input pool, while the client is there (the kernel then throws the queue away as well).
    static std::optional<std::uint64_t> SequencerInputDrops(const std::string& client);

private:
    _snd_rawmidi* out_ = nullptr;
    _snd_rawmidi* in_ = nullptr;
    std::optional<std::string> bufferBefore_;
    bool unplugged_ = false;
};
