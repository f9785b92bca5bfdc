/*
 * Drives a USB MIDI gadget through ALSA raw MIDI on the device side and through configfs, sysfs
 * and /proc for its plug, buffer size and counters. The two raw MIDI handles stay null while
 * closed, and Unplug closes both before it detaches the gadget. PlugIn attaches it again, waits
 * for the host side and reopens the output; the input reopens at the next Listen or Read.
 */
#include "tests/support/alsa/CUsbMidiGadget.h"

#include "tests/support/alsa/RawMidiIo.h"

#include <alsa/asoundlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kGadget = "/sys/kernel/config/usb_gadget/varnholt";
constexpr const char* kInputBufferParameter = "/sys/module/snd_seq_midi/parameters/input_buffer_size";

// nullopt means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> ReadText(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text << '\n';
    // Flushed before the state is tested, since a value the kernel refuses shows up only when the
    // write is made.
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace

bool CUsbMidiGadget::Present()
{
    const std::optional<std::string> clients = ReadText("/proc/asound/seq/clients");
    return std::filesystem::exists("/proc/asound/Gadget") && std::filesystem::exists("/proc/asound/fmidi") && clients &&
           clients->find("\"USB MIDI Gadget\"") != std::string::npos;
}

// The parameter is read before a test can change it through this object. If it cannot be read, the
// destructor leaves it alone.
CUsbMidiGadget::CUsbMidiGadget() : bufferBefore_(ReadText(kInputBufferParameter))
{
    if (snd_rawmidi_open(nullptr, &out_, kDeviceSide, 0) < 0)
        out_ = nullptr;
}

CUsbMidiGadget::~CUsbMidiGadget()
{
    if (in_)
        snd_rawmidi_close(in_);
    if (out_)
        snd_rawmidi_close(out_);
    if (unplugged_)
        PlugIn();
    // The text read from sysfs ends in a newline and WriteText adds its own, so "4096\n" is cut to
    // "4096" first.
    if (bufferBefore_)
        WriteText(kInputBufferParameter, std::regex_replace(*bufferBefore_, std::regex("\\s+$"), ""));
}

bool CUsbMidiGadget::Play(const Bytes& bytes, std::size_t piece, std::chrono::microseconds pause)
{
    return out_ && rawmidiio::Write(out_, bytes, piece, pause);
}

bool CUsbMidiGadget::Listen(std::size_t bufferBytes)
{
    // An open input keeps its buffer, so a test that wants another size must call Listen before
    // the first Read.
    if (in_)
        return true;
    if (snd_rawmidi_open(&in_, nullptr, kDeviceSide, SND_RAWMIDI_NONBLOCK) < 0) {
        in_ = nullptr;
        return false;
    }
    snd_rawmidi_params_t* params = nullptr;
    snd_rawmidi_params_alloca(&params);
    const bool ok = snd_rawmidi_params_current(in_, params) == 0 &&
                    snd_rawmidi_params_set_buffer_size(in_, params, bufferBytes) == 0 &&
                    snd_rawmidi_params(in_, params) == 0;
    // The first read starts the input.
    std::uint8_t byte = 0;
    // Asking for zero bytes takes nothing from the stream, so nothing is lost to a later Read.
    snd_rawmidi_read(in_, &byte, 0);
    return ok;
}

CUsbMidiGadget::Bytes CUsbMidiGadget::Read(std::size_t count, std::chrono::milliseconds timeout)
{
    if (!Listen())
        return {};
    return rawmidiio::Read(in_, count, timeout);
}

bool CUsbMidiGadget::Unplug()
{
    // The device side's raw MIDI goes with the gadget's card.
    if (in_)
        snd_rawmidi_close(in_);
    if (out_)
        snd_rawmidi_close(out_);
    in_ = out_ = nullptr;
    // Writing an empty name to UDC unbinds the gadget from its controller; the flag makes the
    // destructor bind it again.
    unplugged_ = WriteText(std::string(kGadget) + "/UDC", "");
    return unplugged_;
}

bool CUsbMidiGadget::PlugIn(std::chrono::milliseconds timeout)
{
    std::string controller;
    // UDC takes a controller's name, which is its entry's name here; with several entries the last
    // one listed is used.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/udc"))
        controller = entry.path().filename().string();
    if (controller.empty() || !WriteText(std::string(kGadget) + "/UDC", controller))
        return false;
    unplugged_ = false;
    const auto deadline = Clock::now() + timeout;
    // The cards and the sequencer client appear some time after the bind, so they are polled for
    // every 50 ms.
    while (!Present()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!out_ && snd_rawmidi_open(nullptr, &out_, kDeviceSide, 0) < 0)
        out_ = nullptr;
    return out_ != nullptr;
}

bool CUsbMidiGadget::SetInputBuffer(std::size_t bytes)
{
    return WriteText(kInputBufferParameter, std::to_string(bytes));
}

std::optional<std::uint64_t> CUsbMidiGadget::HostOverruns()
{
    // The pattern steps only over indented lines after "Input 0", so it cannot run on into another
    // section's figures. A line "  Overruns : 12" there gives 12.
    const std::optional<std::string> text = ReadText("/proc/asound/Gadget/midi0");
    std::smatch match;
    static const std::regex overruns(R"(Input 0\n(?:  .*\n)*?  Overruns *: (\d+))");
    if (!text || !std::regex_search(*text, match, overruns))
        return std::nullopt;
    return std::stoull(match[1].str());
}

std::optional<std::uint64_t> CUsbMidiGadget::SequencerInputDrops(const std::string& client)
{
    const std::optional<std::string> text = ReadText("/proc/asound/seq/clients");
    if (!text)
        return std::nullopt;
    // The closing quote makes the name match to its end, so "abc" does not find "abcd"; "[User"
    // leaves out kernel clients.
    const std::string head = " : \"" + client + "\" [User";
    const std::size_t at = text->find(head);
    if (at == std::string::npos)
        return std::nullopt;
    // The client's lines are indented; its input pool's figures under "  Input pool :".
    static const std::regex drops(R"(^[^\n]*\n(?:  .*\n)*?  Input pool :\n(?:    .*\n)*?    Alloc failures *: (\d+))");
    std::smatch match;
    const std::string section = text->substr(at);
    // match_continuous ties the match to this client's heading. Without it the search could move
    // on and return the figure of a later client.
    if (!std::regex_search(section, match, drops, std::regex_constants::match_continuous))
        return std::nullopt;
    return std::stoull(match[1].str());
}
