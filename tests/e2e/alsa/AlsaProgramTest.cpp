// The program against the Linux kernel's sequencer and its virtual MIDI ports, checked with ALSA's
// own tools: amidi on the raw MIDI side of "VirMIDI 0-N" (hw:0,N), aseqdump and aconnect on the
// sequencer side. The main window is the program's own, with every backend, driven as a user does;
// the command-line send runs the program itself. Needs snd-seq-dummy and snd-virmidi loaded and
// an X server: scripts/with-alsa-vm scripts/with-xvfb <this executable>.
#include "app/CTransferDlg.h"
#include "engine/mididriver/MidiDriverFactory.h"
#include "engine/platform/Messages.h"
#include "engine/platform/UniqueFd.h"
#include "flows/CReceiveDlg.h"
#include "flows/CSummaryDlg.h"
#include "settings/CSettings.h"
#include "setup/CMidiSetupDlg.h"
#include "tests/e2e/CChildProcess.h"
#include "tests/e2e/MidiTestData.h"
#include "tests/e2e/alsa/CRawMidiPort.h"
#include "tests/engine/alsa/CSequencerPeer.h"
#include "tests/support/CRecordingOwner.h"
#include "tests/support/CTempFolder.h"
#include "tests/support/alsa/CUsbMidiGadget.h"
#include "tests/support/gui/GuiTest.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/stattext.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A slow machine (software emulation, a sanitizer build) needs seconds where a desktop needs
// milliseconds: bounds on hanging, not speed figures.
constexpr auto kProcessBound = 120s;
constexpr auto kDataBound = 30s;

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string Hex(const Bytes& bytes)
{
    std::ostringstream text;
    text << std::hex << std::uppercase;
    for (std::uint8_t byte : bytes)
        text << (byte < 16 ? "0" : "") << static_cast<int>(byte) << ' ';
    return text.str();
}

// Where two byte strings first differ, with some bytes of each from there; "" when equal.
std::string Difference(const Bytes& expected, const Bytes& actual)
{
    if (expected == actual)
        return "";
    const auto at = static_cast<std::size_t>(
        std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first - expected.begin());
    const auto from = [at](const Bytes& bytes) {
        const std::size_t start = std::min(at, bytes.size());
        return Hex(Bytes(bytes.begin() + static_cast<long>(start),
                         bytes.begin() + static_cast<long>(std::min(start + 24, bytes.size()))));
    };
    return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size()) +
           ", first difference at byte " + std::to_string(at) + ": expected " + from(expected) + "..., got " +
           from(actual) + "...";
}

// Where the program's lists put a port: its position in the inputs or outputs of every backend,
// as a device id in the settings; -1 when not listed. namePart is matched inside the name.
int ProgramDeviceId(bool input, const std::string& namePart)
{
    MidiDrivers drivers = CreateMidiDrivers();
    CMidiDriver& list = *drivers.list;
    const unsigned count = input ? list.InGetNumDevs() : list.OutGetNumDevs();
    for (unsigned id = 0; id < count; ++id) {
        std::string name;
        const MMRESULT result = input ? list.InGetDevName(id, name) : list.OutGetDevName(id, name);
        if (result == MMSYSERR_NOERROR && name.find(namePart) != std::string::npos)
            return static_cast<int>(id);
    }
    return -1;
}

// The sequencer address ("client:port") of the first port of the client called clientName
// whose capabilities include caps, "" when there is none.
std::string SequencerAddress(const std::string& clientName, unsigned caps)
{
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
        return "";
    std::string address;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_malloc(&client);
    snd_seq_port_info_malloc(&port);
    snd_seq_client_info_set_client(client, -1);
    while (address.empty() && snd_seq_query_next_client(seq, client) >= 0) {
        if (clientName != snd_seq_client_info_get_name(client))
            continue;
        snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            if ((snd_seq_port_info_get_capability(port) & caps) == caps) {
                address = std::to_string(snd_seq_port_info_get_client(port)) + ":" +
                          std::to_string(snd_seq_port_info_get_port(port));
                break;
            }
        }
    }
    snd_seq_port_info_free(port);
    snd_seq_client_info_free(client);
    snd_seq_close(seq);
    return address;
}

// Whether the process has the file open.
bool HasOpen(int pid, const std::string& path)
{
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        if (fs::read_symlink(fd.path(), linkError) == path)
            return true;
    }
    return false;
}

// `amidi -p <device> -r <file>` with clock and active-sensing bytes kept, so that it records every
// byte that arrives; ready once it has the device open.
class CAmidiRecorder {
public:
    CAmidiRecorder(const std::string& device, std::string path)
        : path_(std::move(path)),
          process_({"amidi", "-p", device, "-a", "-c", "-r", path_}, CChildProcess::Pipes::None, true)
    {
    }
    bool WaitUntilListening(const std::string& deviceFile)
    {
        const auto deadline = std::chrono::steady_clock::now() + kDataBound;
        while (!HasOpen(process_.Pid(), deviceFile)) {
            if (!process_.Running() || std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // What it recorded once count bytes are there (or the bound passed), after stopping it.
    Bytes Recorded(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + kDataBound;
        std::error_code error;
        while (fs::file_size(path_, error) < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(200ms);  // anything beyond count shows too
        process_.Stop(SIGINT, 5s);
        return ReadFile(path_);
    }

private:
    std::string path_;
    CChildProcess process_;
};

class AlsaProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists("/dev/snd/seq") || !fs::exists("/dev/snd/midiC0D1"))
            FAIL() << "needs the kernel's sequencer with snd-virmidi loaded: run under scripts/with-alsa-vm";
        // The program must not start a JACK server of its own when it looks for JACK's ports.
        setenv("JACK_NO_START_SERVER", "1", 1);
    }

    // The main window with every backend, its settings in the test's folder.
    CTransferDlg& OpenWindow(const std::string& settings)
    {
        folder.Write("varnholt.INI", settings);
        CTransferDlg::Parts parts;
        parts.drivers = std::move(CreateMidiDrivers().list);
        parts.settingsPath = folder.Path("varnholt.INI");
        parts.messages = &messages;
        window = std::make_unique<CTransferDlg>(nullptr, std::move(parts));
        return *window;
    }
    bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kDataBound)
    {
        return guitest::PumpUntil(condition, &window->Dispatcher(), timeout);
    }
    // The program without a window, its standard output and error into files of the folder
    // (standard error into errorFile when one is named).
    std::unique_ptr<CChildProcess> StartProgram(const std::vector<std::string>& arguments,
                                                const std::string& settings = "", const std::string& errorFile = "")
    {
        folder.Write("varnholt.INI", settings);
        std::string command = "exec env XDG_CONFIG_HOME=\"$0\" \"$1\"";
        for (std::size_t i = 0; i < arguments.size(); ++i)
            command += " \"${" + std::to_string(i + 2) + "}\"";  // braces: $10 is $1 and a 0
        command += " >\"$0/out.txt\" 2>" + (errorFile.empty() ? std::string("\"$0/err.txt\"") : "'" + errorFile + "'");
        std::vector<std::string> argv{"sh", "-c", command, fs::path(folder.Path("varnholt.INI")).parent_path().string(),
                                      VARNHOLT_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<CChildProcess>(argv, CChildProcess::Pipes::None, true);
    }
    std::string Output(const std::string& name)
    {
        const Bytes bytes = ReadFile(folder.Path(name));
        return std::string(bytes.begin(), bytes.end());
    }
    // Starts a receive into path through the Receive button, its file dialog and the Receive
    // dialog's entry (0 "Manual", then the request commands).
    void StartReceive(const std::string& path, int entry)
    {
        auto choose = [entry](CReceiveDlg& dialog) {
            auto* list = guitest::FindControl<wxListBox>(dialog, CReceiveDlg::kCommandListId);
            wxWindow* receive = dialog.FindWindow(wxID_OK);
            ASSERT_TRUE(list && receive);
            list->SetSelection(entry);
            wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
            click.SetEventObject(receive);
            receive->ProcessWindowEvent(click);
        };
        wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_RECEIVE), CExpectFileDialog(path).Saving(true),
                      CExpectDialog<CReceiveDlg>(wxID_OK, choose));
        ASSERT_TRUE(window->Engine().IsTransferRunning());
    }
    // Waits until the file holds count bytes, then presses Stop and closes the summary that
    // comes up; the file's bytes.
    Bytes StopWhenReceived(const std::string& path, std::size_t count)
    {
        std::error_code error;
        PumpUntil([&] { return fs::file_size(path, error) >= count; });
        guitest::PumpFor(200ms, &window->Dispatcher());  // anything beyond count shows too
        const int before = CGuiTestModalHook::AnsweredCount();
        const auto stop = [&] {
            guitest::Click(*window, CTransferDlg::IDC_STOP);
            PumpUntil([this] { return !window->Engine().IsTransferRunning(); });
            guitest::PumpUntilAnswered(before + 1, &window->Dispatcher());
        };
        wxTEST_DIALOG(stop(), CExpectDialog<CSummaryDlg>(wxID_OK));
        return ReadFile(path);
    }

    CTempFolder folder;
    CRecordingMessages messages;
    std::unique_ptr<CTransferDlg> window;
};

std::string SetupSection(int input, int output, int thru = 0)
{
    return "[SETUP]\nMIDIIN=" + std::to_string(input) + "\nMIDIOUT=" + std::to_string(output) +
           "\nACTIVATEMIDITHRU=" + std::to_string(thru) + "\n";
}

// ---------------------------------------------------------------------------------------------

TEST_F(AlsaProgram, ACommandLineSendReachesTheRawMidiSideByteForByte)
{
    // Long SysEx messages cut by the 1024-byte pieces, channel messages each with its status,
    // song position and real-time bytes, one of them inside a SysEx. Under the raw device's
    // 4 KB buffer, so that nothing can be lost however late amidi reads.
    Bytes file = miditestdata::SysEx(1900, 1);
    file.insert(file.end(), {0x90, 0x3C, 0x64, 0xF8, 0x80, 0x3C, 0x40, 0xB3, 0x07, 0x51,
                             0xC2, 0x05, 0xE1, 0x00, 0x40, 0xF2, 0x10, 0x02, 0xFE, 0xFA});
    Bytes inner = miditestdata::SysEx(1500, 2);
    inner.insert(inner.begin() + 700, 0xF8);
    file.insert(file.end(), inner.begin(), inner.end());
    file.insert(file.end(), {0xFC, 0x91, 0x40, 0x7F});
    ASSERT_LT(file.size(), 4096u);
    const std::string path = folder.Write("mixed patch.syx", file);

    const int output = ProgramDeviceId(false, ":VirMIDI 0-0 (");
    ASSERT_GE(output, 0) << "the program lists no VirMIDI 0-0";
    folder.Write("varnholt.INI", SetupSection(-1, output));

    CAmidiRecorder recorder("hw:0,0", folder.Path("recorded.syx"));
    ASSERT_TRUE(recorder.WaitUntilListening("/dev/snd/midiC0D0"));
    CChildProcess program({"env", "XDG_CONFIG_HOME=" + fs::path(folder.Path("varnholt.INI")).parent_path().string(),
                           VARNHOLT_PROGRAM, path},
                          CChildProcess::Pipes::None, true);
    EXPECT_EQ(program.Wait(kProcessBound), 0) << "the program ends by itself when the send is done";
    const Bytes recorded = recorder.Recorded(file.size());
    EXPECT_EQ(Difference(file, recorded), "");
}

TEST_F(AlsaProgram, AManualReceiveRecordsTheDumpAmidiPlaysWithoutItsClocks)
{
    const Bytes dump = miditestdata::Concat(miditestdata::SysExDump(6000, 20, 1500, 3));
    Bytes played;  // the dump with a clock every 150 bytes, inside and between messages
    for (std::size_t i = 0; i < dump.size(); ++i) {
        if (i % 150 == 75)
            played.push_back(0xF8);
        played.push_back(dump[i]);
    }
    const std::string dumpPath = folder.Write("dump.syx", played);
    const std::string path = folder.Path("received.syx");

    const int input = ProgramDeviceId(true, ":VirMIDI 0-0 (");
    ASSERT_GE(input, 0);
    OpenWindow(SetupSection(input, -1));
    StartReceive(path, 0);
    CChildProcess amidi({"amidi", "-p", "hw:0,0", "-s", dumpPath}, CChildProcess::Pipes::None, true);
    EXPECT_EQ(amidi.Wait(kProcessBound), 0);

    const Bytes received = StopWhenReceived(path, dump.size());
    EXPECT_EQ(Difference(dump, received), "");
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
}

TEST_F(AlsaProgram, ARequestAnsweredOnTheRawMidiSideIsRecordedExactly)
{
    const Bytes request{0xF0, 0x41, 0x10, 0x42, 0x11, 0x48, 0x00, 0x00, 0x00, 0x1D, 0x10, 0x0B, 0xF7};
    const Bytes answer = miditestdata::Concat(miditestdata::SysExDump(5000, 100, 400, 4));
    const std::string path = folder.Path("answer.syx");

    // The instrument: answers the request it reads on the raw side with its dump.
    CRawMidiPort instrument("hw:0,0");
    ASSERT_TRUE(instrument.Ok());
    Bytes heard;
    bool answered = false;
    std::thread responder([&] {
        heard = instrument.Read(request.size(), kDataBound);
        if (heard == request)
            answered = instrument.Write(answer);
    });

    const int input = ProgramDeviceId(true, ":VirMIDI 0-0 (");
    const int output = ProgramDeviceId(false, ":VirMIDI 0-0 (");
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);
    OpenWindow(SetupSection(input, output) + "[DUMPCOMMANDS]\nNAME0=Patch bank\nCOMMAND0=" + Hex(request) + "\n");
    StartReceive(path, 1);
    const Bytes received = StopWhenReceived(path, answer.size());
    responder.join();

    EXPECT_EQ(heard, request) << "the instrument heard: " << Hex(heard);
    EXPECT_TRUE(answered);
    EXPECT_EQ(Difference(answer, received), "");
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
}

TEST_F(AlsaProgram, ThruForwardsFromOneVirMidiPortToAnother)
{
    const int input = ProgramDeviceId(true, ":VirMIDI 0-0 (");
    const int output = ProgramDeviceId(false, ":VirMIDI 0-1 (");
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);
    OpenWindow(SetupSection(input, output, 1));
    const std::string ours = SequencerAddress("Varnholt", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    ASSERT_NE(ours, "") << "thru opened no output port";

    // aseqdump listens to what the program sends towards VirMIDI 0-1; the keyboard plays into
    // the raw side of VirMIDI 0-0.
    // Line-buffered: aseqdump leaves the buffering of its output to the C library.
    CChildProcess dump({"stdbuf", "-oL", "aseqdump", "-p", ours}, CChildProcess::Pipes::InAndOut, true);
    CRawMidiPort keyboard("hw:0,0");
    CRawMidiPort receiver("hw:0,1");
    ASSERT_TRUE(keyboard.Ok() && receiver.Ok());
    std::string line;
    ASSERT_TRUE(dump.ReadLine(line, kDataBound)) << "aseqdump did not start";  // "Waiting for data..."
    ASSERT_TRUE(dump.ReadLine(line, kDataBound));                              // the column heads
    guitest::PumpFor(200ms, &window->Dispatcher());

    const Bytes played{0x90, 0x3C, 0x64, 0xB0, 0x07, 0x50, 0x80, 0x3C, 0x40};
    ASSERT_TRUE(keyboard.Write(played));
    std::vector<std::string> events;
    PumpUntil([&] {
        if (dump.ReadLine(line, 10ms)) {
            // "129:1   Note on    0, note 60, velocity 100": the event without its source
            std::istringstream words(line);
            std::string source, word, text;
            words >> source;
            while (words >> word)
                text += (text.empty() ? "" : " ") + word;
            events.push_back(text);
        }
        return events.size() >= 3;
    });
    EXPECT_EQ(events,
              (std::vector<std::string>{"Note on 0, note 60, velocity 100", "Control change 0, controller 7, value 80",
                                        "Note off 0, note 60, velocity 64"}));
    // And the bytes reached the raw side of the second port, as an instrument there hears them.
    EXPECT_EQ(Hex(receiver.Read(played.size(), kDataBound)), Hex(played));
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
}

// A program that reads from the port the send goes to falls behind (here aseqdump, stopped for a
// second): the kernel finds its queue full, throws away what waited in it, and tells the sender
// only by refusing an event. The send goes on once there is room, but the user must hear that the
// receiving program may have missed part of the file, and a script gets status 1.
TEST_F(AlsaProgram, AReceivingProgramThatFallsBehindIsToldAndTheSendEndsWithStatusOne)
{
    // Its lines go to a file: a pipe nobody reads would stop it for good once full.
    const std::string printed = folder.Path("aseqdump.txt");
    CChildProcess dump({"sh", "-c", "exec stdbuf -oL aseqdump >\"$0\"", printed}, CChildProcess::Pipes::None, true);
    const auto deadline = std::chrono::steady_clock::now() + kDataBound;
    while (ReadFile(printed).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const Bytes first = ReadFile(printed);
    ASSERT_NE(std::string(first.begin(), first.end()).find("Waiting for data"), std::string::npos)
        << "aseqdump did not start";
    ASSERT_EQ(kill(dump.Pid(), SIGSTOP), 0);
    const Bytes file = miditestdata::Concat(miditestdata::SysExDump(64 * 1024, 200, 1000, 3));
    const std::string path = folder.Write("bank.syx", file);
    auto program = StartProgram({"--send", path, "--out", "aseqdump"});
    std::this_thread::sleep_for(1s);  // long enough to fill its queue, however slow the machine
    ASSERT_EQ(kill(dump.Pid(), SIGCONT), 0);

    EXPECT_EQ(program->Wait(kProcessBound), 1) << Output("err.txt");
    const std::string said = Output("err.txt");
    EXPECT_NE(said.find("varnholt: The program reading 'aseqdump"), std::string::npos) << said;
    EXPECT_NE(said.find("did not keep up"), std::string::npos) << said;
}

// An interface unplugged in the middle of a send: the test's own client, which calls its port
// hardware so that the program paces the send at the wire's rate, deletes its port. The send ends
// with the message that says so, nothing hangs, and the same window sends to the next port.
TEST_F(AlsaProgram, AnOutputThatVanishesDuringASendEndsItAndTheNextPortWorks)
{
    CSequencerPeer interface("Varnholt Test Interface", SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE);
    ASSERT_TRUE(interface.Ok());
    const int unplugged = ProgramDeviceId(false, "Varnholt Test Interface:");
    ASSERT_GE(unplugged, 0) << "the program lists no port of the test's client";
    OpenWindow(SetupSection(-1, unplugged));

    // 16 KB at 3125 bytes a second: about 5 s on the wire, of which the test lets 1 s go.
    const std::string longPath = folder.Write("long bank.syx", miditestdata::SysEx(16000, 5));
    wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_SEND), CExpectFileDialog(longPath));
    ASSERT_TRUE(window->Engine().IsTransferRunning());
    guitest::PumpFor(1s, &window->Dispatcher());
    ASSERT_TRUE(window->Engine().IsTransferRunning()) << "the paced send ended before the port went";
    interface.DeletePort();

    // The engine counts the send as ended before its message, a task on the UI queue, is shown.
    EXPECT_TRUE(PumpUntil([this] { return !window->Engine().IsTransferRunning() && !messages.shown.empty(); }))
        << "the send goes on after its port has gone, or nothing was said";
    std::vector<std::string> texts;
    for (const auto& shown : messages.shown)
        texts.push_back(shown.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Could not send MIDI OUT Long Message: the MIDI output port is gone "
                                               "(unplugged, or its server ended)."}));
    messages.shown.clear();

    // The next port, chosen in MIDI Setup as a user does, takes a whole file.
    auto chooseVirMidi = [](CMidiSetupDlg& dialog) {
        auto* outputs = guitest::FindControl<wxChoice>(dialog, CMidiSetupDlg::IDC_MIDIOUT);
        ASSERT_TRUE(outputs);
        for (unsigned i = 0; i < outputs->GetCount(); ++i)
            if (outputs->GetString(i).utf8_string().find(":VirMIDI 0-0 (") != std::string::npos)
                outputs->SetSelection(static_cast<int>(i));
        ASSERT_NE(outputs->GetSelection(), wxNOT_FOUND) << "MIDI Setup lists no VirMIDI 0-0";
        ASSERT_TRUE(dialog.Validate() && dialog.TransferDataFromWindow());
    };
    wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_MIDI),
                  CExpectDialog<CMidiSetupDlg>(wxID_OK, chooseVirMidi));
    const Bytes patch = miditestdata::SysEx(3000, 6);
    const std::string patchPath = folder.Write("patch.syx", patch);
    CAmidiRecorder recorder("hw:0,0", folder.Path("recorded.syx"));
    ASSERT_TRUE(recorder.WaitUntilListening("/dev/snd/midiC0D0"));
    wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_SEND), CExpectFileDialog(patchPath));
    EXPECT_TRUE(PumpUntil([this] { return !window->Engine().IsTransferRunning(); }));
    EXPECT_EQ(Difference(patch, recorder.Recorded(patch.size())), "");
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
}

// One port of `aconnect -i` or `-o`, as "client name:port name (client:port)".
std::vector<std::string> AconnectPorts(const std::string& option)
{
    const guitest::CommandResult listing = guitest::RunWhilePumping("aconnect " + option);
    EXPECT_EQ(listing.status, 0) << "aconnect " << option;
    const std::regex clientLine(R"(^client (\d+): '(.*)' \[.*$)");
    const std::regex portLine(R"(^\s+(\d+) '(.*?) *'$)");
    std::vector<std::string> ports;
    std::string client, clientName;
    std::istringstream lines(listing.output);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, clientLine)) {
            client = match[1];
            clientName = match[2];
        } else if (std::regex_match(line, match, portLine) && client != "0" && clientName != "Varnholt") {
            ports.push_back(clientName + ":" + match[2].str() + " (" + client + ":" + match[1].str() + ")");
        }
    }
    return ports;
}

TEST_F(AlsaProgram, MidiSetupNamesThePortsAsAconnectShowsThem)
{
    OpenWindow(SetupSection(-1, -1));
    std::vector<std::string> inputs, outputs;
    auto look = [&](CMidiSetupDlg& dialog) {
        for (auto [id, items] :
             {std::pair{CMidiSetupDlg::IDC_MIDIIN, &inputs}, std::pair{CMidiSetupDlg::IDC_MIDIOUT, &outputs}}) {
            const wxChoice& list = *guitest::FindControl<wxChoice>(dialog, id);
            for (unsigned i = 0; i < list.GetCount(); ++i)
                items->push_back(list.GetString(i).utf8_string());
        }
    };
    wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_MIDI), CExpectDialog<CMidiSetupDlg>(wxID_CANCEL, look));

    // The sequencer's ports first, then the virtual instrument (no JACK server runs here).
    std::vector<std::string> expectedInputs = AconnectPorts("-i");
    std::vector<std::string> expectedOutputs = AconnectPorts("-o");
    EXPECT_NE(std::find(expectedInputs.begin(), expectedInputs.end(),
                        "Virtual Raw MIDI 0-3:VirMIDI 0-3 (" + SequencerAddress("Virtual Raw MIDI 0-3", 0) + ")"),
              expectedInputs.end());
    EXPECT_NE(std::find(expectedOutputs.begin(), expectedOutputs.end(), "Midi Through:Midi Through Port-0 (14:0)"),
              expectedOutputs.end());
    expectedInputs.push_back("Varnholt Virtual Instrument");
    expectedOutputs.push_back("Varnholt Virtual Instrument");
    EXPECT_EQ(inputs, expectedInputs);
    EXPECT_EQ(outputs, expectedOutputs);
}

// ---------------------------------------------------------------------------------------------
// The same program against a USB-MIDI device: the kernel's USB-MIDI class driver (snd-usb-audio)
// on the host side of the gadget that scripts/with-alsa-vm --usb-midi brings up, through
// snd-seq-midi's hardware port "USB MIDI Gadget MIDI 1"; the test plays the instrument on the
// gadget's device side (hw:fmidi,0).

class UsbMidiProgram : public AlsaProgram {
protected:
    void SetUp() override
    {
        AlsaProgram::SetUp();
        if (!CUsbMidiGadget::Present()) {
            if (std::getenv("VARNHOLT_REQUIRE_USB_MIDI"))
                FAIL() << "no USB MIDI gadget where VARNHOLT_REQUIRE_USB_MIDI promised one";
            GTEST_SKIP() << "no USB MIDI gadget: run under scripts/with-alsa-vm --usb-midi";
        }
        gadget = std::make_unique<CUsbMidiGadget>();
    }
    void TearDown() override { gadget.reset(); }

    // A receive that asks the instrument for its dump, as a user's request does: the program
    // sends the request only once its input has started, so the dump the test plays after the
    // request has arrived meets a running input however slow the machine is. (Waiting for the
    // kernel to show the input open is not enough: the program subscribes, queues its blocks and
    // only then starts, and what comes before the start is dropped as by a port not open. Under
    // load that took well over the half second the test once waited.)
    std::unique_ptr<CChildProcess> StartAskingReceive(const std::string& path, const std::string& settings = "")
    {
        if (!gadget->Listen())
            return nullptr;
        return StartProgram({"--receive", path, "--in", "USB MIDI Gadget", "--out", "USB MIDI Gadget", "--request",
                             "F0 7D 10 01 F7", "--quiet-stop", "1"},
                            settings);
    }
    bool RequestArrived() { return gadget->Read(kRequest.size(), kDataBound) == kRequest; }

    inline static const Bytes kRequest{0xF0, 0x7D, 0x10, 0x01, 0xF7};  // as given to --request
    // What the program says when the sequencer threw its queue of events for the program away:
    // a reader that was not scheduled in time, which more blocks would not have helped.
    inline static const std::string kQueueLoss =
        "varnholt: Some MIDI data was lost: the system's queue of incoming MIDI events for the "
        "program overflowed while the program could not read it (the computer was too busy). "
        "Receive again, with fewer programs running.\n";
    std::unique_ptr<CUsbMidiGadget> gadget;
};

TEST_F(UsbMidiProgram, ACommandLineSendReachesTheDeviceSideByteForByte)
{
    // SysEx cut by the pieces, channel, common and real-time messages. Unlike a VirMIDI port, no
    // real-time byte inside a SysEx: USB-MIDI carries a SysEx three bytes a packet and a
    // real-time byte in a packet of its own, so the kernel's driver sends such a byte ahead of
    // the up to two SysEx bytes still waiting for their packet.
    Bytes file = miditestdata::SysEx(2500, 11);
    file.insert(file.end(), {0x90, 0x3C, 0x64, 0xF8, 0x80, 0x3C, 0x40, 0xB3, 0x07, 0x51,
                             0xC2, 0x05, 0xE1, 0x00, 0x40, 0xF2, 0x10, 0x02, 0xFE, 0xFA});
    const Bytes second = miditestdata::SysEx(1500, 12);
    file.insert(file.end(), second.begin(), second.end());
    file.insert(file.end(), {0xFC, 0x91, 0x40, 0x7F});
    const std::string path = folder.Write("mixed patch.syx", file);

    ASSERT_TRUE(gadget->Listen());
    auto program = StartProgram({"--send", path, "--out", "USB MIDI Gadget"});
    EXPECT_EQ(program->Wait(kProcessBound), 0) << Output("err.txt");
    EXPECT_EQ(Difference(file, gadget->Read(file.size() + 1, 2s)), "");
    EXPECT_EQ(Output("err.txt"), "");
}

// An instrument on its own USB port takes far more than a cable: without the cable's rate a
// bank that would take 84 s on a cable arrives whole in a fraction of that.
TEST_F(UsbMidiProgram, ASendWithoutTheCableRateArrivesWholeLongBeforeTheCableWouldCarryIt)
{
    const Bytes file = miditestdata::Concat(miditestdata::SysExDump(256 * 1024, 100, 8192, 16));
    const std::string path = folder.Write("big bank.syx", file);
    const auto cableTime = std::chrono::milliseconds(file.size() * 1000 / 3125);
    ASSERT_TRUE(gadget->Listen());
    const auto start = std::chrono::steady_clock::now();
    auto program = StartProgram({"--send", path, "--out", "USB MIDI Gadget", "--cable-rate", "off"});
    Bytes received = gadget->Read(file.size(), cableTime / 2);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(program->Wait(kProcessBound), 0) << Output("err.txt");
    const Bytes beyond = gadget->Read(1, 500ms);
    received.insert(received.end(), beyond.begin(), beyond.end());
    EXPECT_EQ(Difference(file, received), "");
    EXPECT_LT(took, cableTime / 2) << "paced as on a cable";
    EXPECT_EQ(Output("err.txt"), "");
}

TEST_F(UsbMidiProgram, AReceiveOfADumpPlayedWithPacingIsRecordedExactly)
{
    const std::vector<Bytes> played = miditestdata::SysExDump(20000, 30, 900, 13);
    const Bytes dump = miditestdata::Concat(played);
    const std::string path = folder.Path("received.syx");
    auto program = StartAskingReceive(path);
    ASSERT_TRUE(program && RequestArrived()) << Output("err.txt");
    for (const Bytes& message : played)
        ASSERT_TRUE(gadget->Play(message, 256, 2ms));
    EXPECT_EQ(program->Wait(kProcessBound), 0) << Output("err.txt");
    EXPECT_EQ(Difference(dump, ReadFile(path)), "");
    EXPECT_EQ(Output("err.txt"), "");
    EXPECT_NE(Output("out.txt").find("No problems found.\n"), std::string::npos) << Output("out.txt");
}

// A dump at USB speed: with the kernel's default raw MIDI input (4 KiB) it overflows and the
// kernel drops bytes, which the program says, with their count, and fails; with 64 KiB the same
// kind of dump arrives whole and nothing is said.
// The whole dump must fit twice in the kernel for that: in the 64 KiB raw MIDI input, and in
// the sequencer's queue of events for our client, which snd-seq-midi fills from the raw input
// with no regard for room. That queue is at most 2000 cells of 28 bytes, and a 256-byte piece
// of SysEx takes 11 of them, so it holds about 46 KB. A reader not scheduled while more than
// that arrives (a paused program loses every byte of a 48 KiB dump that way, and a loaded test
// machine once lost enough) finds the queue thrown away, which the program tells as a loss of
// its own; so the no-loss dump is 32 KiB, within both.
TEST_F(UsbMidiProgram, BytesTheKernelDroppedAreToldExactlyWhenItDroppedThem)
{
    const struct {
        std::size_t inputBuffer;
        std::size_t dumpBytes;
        bool loss;
    } cases[] = {
        {CUsbMidiGadget::kDefaultInputBuffer, 1 << 20, true},
        {65536, 32 * 1024, false},
    };
    static const Bytes kClosing{0xF0, 0x7D, 0x01, 0xF7};
    const std::regex told(R"(^varnholt: The instrument sent faster than the kernel's MIDI input could take: (\d+) )"
                          R"(bytes from 'USB MIDI Gadget:USB MIDI Gadget MIDI 1 \(\d+:0\)' were lost, and the file )"
                          R"(lacks them\. Receive the dump again; if bytes are lost again, give the kernel's MIDI )"
                          R"(input a larger buffer \(option input_buffer_size of the module snd_seq_midi, for )"
                          R"(example 65536\)\.\n)");
    for (const auto& c : cases) {
        SCOPED_TRACE("input buffer " + std::to_string(c.inputBuffer));
        ASSERT_TRUE(CUsbMidiGadget::SetInputBuffer(c.inputBuffer));
        const Bytes dump = miditestdata::Concat(miditestdata::SysExDump(c.dumpBytes, 16, 4096, 14));
        const std::string path = folder.Path("fast.syx");
        // Blocks for the whole dump, so that however late the program's UI thread gives them
        // back, its blocks are never what runs short; the losses are the kernel's.
        auto program = StartAskingReceive(
            path, "[SETUP]\nBLOCKSIZE=8192\nBLOCKANZ=" + std::to_string(dump.size() / 8192 + 16) + "\n");
        ASSERT_TRUE(program && RequestArrived()) << Output("err.txt");
        ASSERT_TRUE(gadget->Play(dump));
        // Once the burst has passed, a short message of its own: a message whose F7 the kernel
        // dropped ends there, and the receive ends by its quiet stop.
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(gadget->Play(kClosing));
        std::uint64_t kernelCount = 0, queueDrops = 0;
        const auto deadline = std::chrono::steady_clock::now() + kDataBound;
        std::optional<std::uint64_t> count;
        while (program->Running() && (count = CUsbMidiGadget::HostOverruns()) &&
               std::chrono::steady_clock::now() < deadline) {
            kernelCount = *count;
            queueDrops = CUsbMidiGadget::SequencerInputDrops("Varnholt").value_or(queueDrops);
            std::this_thread::sleep_for(10ms);
        }
        const int status = program->Wait(kProcessBound);
        std::string err = Output("err.txt");
        // The sequencer's queue for the program overflowed (see above): the program says it
        // lost data, first, exactly then.
        EXPECT_EQ(err.rfind(kQueueLoss, 0) == 0, queueDrops > 0) << "events the kernel could not queue: " << queueDrops;
        if (err.rfind(kQueueLoss, 0) == 0)
            err.erase(0, kQueueLoss.size());
        const Bytes received = ReadFile(path);
        std::smatch match;
        if (c.loss) {
            EXPECT_EQ(status, 1);
            ASSERT_TRUE(std::regex_search(err, match, told, std::regex_constants::match_continuous)) << err;
            const std::uint64_t lost = std::stoull(match[1].str());
            EXPECT_EQ(lost, kernelCount) << "the kernel's count while the program had the input open";
            EXPECT_GT(lost, 0u);
            EXPECT_LE(received.size() + lost, dump.size() + kClosing.size()) << "more arrived than the kernel kept";
            EXPECT_NE(Output("out.txt").find(match[1].str() + " bytes were lost in the kernel's MIDI input"),
                      std::string::npos)
                << Output("out.txt");
            EXPECT_EQ(Output("out.txt").find("No problems found."), std::string::npos) << Output("out.txt");
        } else {
            EXPECT_EQ(status, 0) << err;
            EXPECT_EQ(err, "");
            EXPECT_EQ(kernelCount, 0u);
            EXPECT_EQ(queueDrops, 0u) << "the dump fits the sequencer's queue";
            Bytes played = dump;
            played.insert(played.end(), kClosing.begin(), kClosing.end());
            EXPECT_EQ(Difference(played, received), "");
            EXPECT_NE(Output("out.txt").find("No problems found.\n"), std::string::npos) << Output("out.txt");
        }
    }
}

// What a loaded machine does to a reader, made sure of: the program is stopped while a 60 KiB
// dump arrives at USB speed. The raw MIDI input (64 KiB) takes it all, but the sequencer's
// queue for the program (about 46 KB) overflows and the kernel throws it away; the program
// must say so rather than keep what came after as if it were the whole dump.
TEST_F(UsbMidiProgram, AReaderTooLateForTheSequencersQueueSaysDataWasLost)
{
    ASSERT_TRUE(CUsbMidiGadget::SetInputBuffer(65536));
    const Bytes dump = miditestdata::Concat(miditestdata::SysExDump(60 * 1024, 12, 4096, 15));
    const Bytes closing{0xF0, 0x7D, 0x02, 0xF7};
    const std::string path = folder.Path("late.syx");
    auto program = StartAskingReceive(path, "[SETUP]\nBLOCKSIZE=8192\nBLOCKANZ=32\n");
    ASSERT_TRUE(program && RequestArrived()) << Output("err.txt");
    ASSERT_EQ(kill(program->Pid(), SIGSTOP), 0);
    const bool played = gadget->Play(dump);
    // The kernel passes on what the gadget still holds, over emulated USB: on a loaded host that
    // took longer than a fixed 300 ms, and the queue had not overflowed yet when the program
    // went on. Bounded: a queue that takes the whole dump fails below.
    std::uint64_t drops = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((drops = CUsbMidiGadget::SequencerInputDrops("Varnholt").value_or(0)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(kill(program->Pid(), SIGCONT), 0);
    ASSERT_TRUE(played);
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(gadget->Play(closing));  // a complete message after the loss, so the quiet stop ends it

    EXPECT_GT(drops, 0u) << "the queue took the whole dump: nothing to show";
    EXPECT_EQ(program->Wait(kProcessBound), 1);
    EXPECT_EQ(Output("err.txt"), kQueueLoss);
    EXPECT_LT(ReadFile(path).size(), dump.size());
    EXPECT_EQ(Output("out.txt").find("No problems found."), std::string::npos) << Output("out.txt");
}

TEST_F(UsbMidiProgram, ThruForwardsWhatTheInstrumentPlaysBackToIt)
{
    const int input = ProgramDeviceId(true, "USB MIDI Gadget:USB MIDI Gadget MIDI 1 (");
    const int output = ProgramDeviceId(false, "USB MIDI Gadget:USB MIDI Gadget MIDI 1 (");
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);
    ASSERT_TRUE(gadget->Listen());
    OpenWindow(SetupSection(input, output, 1));
    ASSERT_TRUE(PumpUntil([] { return CUsbMidiGadget::HostOverruns().has_value(); })) << "thru opened no input";

    const Bytes played{0x90, 0x3C, 0x64, 0xB0, 0x07, 0x50, 0xE0, 0x00, 0x40, 0x80, 0x3C, 0x40};
    ASSERT_TRUE(gadget->Play(played));
    Bytes heard;
    PumpUntil([&] {
        const Bytes more = gadget->Read(played.size() - heard.size(), 1ms);
        heard.insert(heard.end(), more.begin(), more.end());
        return heard.size() >= played.size();
    });
    EXPECT_EQ(Hex(heard), Hex(played));
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
}

// The interface unplugged during a send: the gadget leaves the bus, its card and its sequencer
// port go, and the send ends with the message that says so.
TEST_F(UsbMidiProgram, UnpluggedDuringASendTheProgramSaysThePortIsGoneAndEnds)
{
    // 16 KB at the cable's 3125 bytes a second: about 5 s, of which the test lets 1 s go.
    const std::string path = folder.Write("long bank.syx", miditestdata::SysEx(16000, 15));
    ASSERT_TRUE(gadget->Listen());
    auto program = StartProgram({"--send", path, "--out", "USB MIDI Gadget"});
    ASSERT_EQ(gadget->Read(1, kDataBound).size(), 1u) << "the send did not begin: " << Output("err.txt");
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(program->Running()) << "the paced send ended before the device went: " << Output("err.txt");
    const auto unplugged = std::chrono::steady_clock::now();
    ASSERT_TRUE(gadget->Unplug());
    EXPECT_EQ(program->Wait(kProcessBound), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - unplugged, 4s) << "the send went on after its port had gone";
    EXPECT_EQ(Output("err.txt"),
              "varnholt: Could not send MIDI OUT Long Message: the MIDI output port is gone "
              "(unplugged, or its server ended).\n");
    ASSERT_TRUE(gadget->PlugIn()) << "the device did not come back";
}

TEST_F(UsbMidiProgram, MidiSetupListsTheUsbPortAsAconnectShowsIt)
{
    OpenWindow(SetupSection(-1, -1));
    std::vector<std::string> inputs, outputs;
    auto look = [&](CMidiSetupDlg& dialog) {
        for (auto [id, items] :
             {std::pair{CMidiSetupDlg::IDC_MIDIIN, &inputs}, std::pair{CMidiSetupDlg::IDC_MIDIOUT, &outputs}}) {
            const wxChoice& list = *guitest::FindControl<wxChoice>(dialog, id);
            for (unsigned i = 0; i < list.GetCount(); ++i)
                items->push_back(list.GetString(i).utf8_string());
        }
    };
    wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_MIDI), CExpectDialog<CMidiSetupDlg>(wxID_CANCEL, look));
    const std::string usb = "USB MIDI Gadget:USB MIDI Gadget MIDI 1 (" + SequencerAddress("USB MIDI Gadget", 0) + ")";
    for (const auto& [listed, option] : {std::pair{&inputs, "-i"}, std::pair{&outputs, "-o"}}) {
        const std::vector<std::string> aconnect = AconnectPorts(option);
        EXPECT_NE(std::find(aconnect.begin(), aconnect.end(), usb), aconnect.end()) << "aconnect " << option;
        EXPECT_NE(std::find(listed->begin(), listed->end(), usb), listed->end()) << "MIDI Setup, aconnect " << option;
    }
}

// MIDI Setup shows the USB port's "Send at the MIDI cable's rate" ticked, as a hardware port is
// sent to; unticked there, it is kept for the port's name and the window's next send arrives
// whole long before a cable would have carried it.
TEST_F(UsbMidiProgram, UntickedInMidiSetupTheCableRateIsKeptAndTheWindowSendsAtUsbSpeed)
{
    const int output = ProgramDeviceId(false, "USB MIDI Gadget:USB MIDI Gadget MIDI 1 (");
    ASSERT_GE(output, 0);
    OpenWindow(SetupSection(-1, output));
    bool shownTicked = false;
    auto untick = [&](CMidiSetupDlg& dialog) {
        auto& box = *guitest::FindControl<wxCheckBox>(dialog, CMidiSetupDlg::IDC_CABLERATE);
        shownTicked = box.IsEnabled() && box.GetValue();
        box.SetValue(false);
        wxCommandEvent clicked(wxEVT_CHECKBOX, CMidiSetupDlg::IDC_CABLERATE);
        clicked.SetEventObject(&box);
        box.ProcessWindowEvent(clicked);
        ASSERT_TRUE(dialog.Validate() && dialog.TransferDataFromWindow());
    };
    wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_MIDI), CExpectDialog<CMidiSetupDlg>(wxID_OK, untick));
    EXPECT_TRUE(shownTicked) << "a hardware port is sent to at the cable's rate unless told";
    EXPECT_EQ(CSettings(folder.Path("varnholt.INI")).ReadCableRates(),
              (std::map<std::string, bool>{{CUsbMidiGadget::kPortName, false}}));

    const Bytes file = miditestdata::Concat(miditestdata::SysExDump(64 * 1024, 40, 4096, 17));
    const std::string path = folder.Write("bank.syx", file);
    const auto cableTime = std::chrono::milliseconds(file.size() * 1000 / 3125);
    ASSERT_TRUE(gadget->Listen());
    const auto start = std::chrono::steady_clock::now();
    wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_SEND), CExpectFileDialog(path));
    Bytes received;
    while (received.size() < file.size() && std::chrono::steady_clock::now() - start < cableTime / 2) {
        guitest::PumpFor(5ms, &window->Dispatcher());
        const Bytes more = gadget->Read(file.size() - received.size(), 5ms);
        received.insert(received.end(), more.begin(), more.end());
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(PumpUntil([this] { return !window->Engine().IsTransferRunning(); }));
    EXPECT_EQ(Difference(file, received), "");
    EXPECT_LT(took, cableTime / 2) << "paced as on a cable";
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
}

// ---------------------------------------------------------------------------------------------
// The counts of a send with a pause after each message, against what the instrument has got

// A terminal for the program's standard error (its progress line is written only to one): the
// line as it stands on the screen.
class CTerminal {
public:
    CTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        if (master_.Valid() && (grantpt(master_.Get()) != 0 || unlockpt(master_.Get()) != 0))
            master_.Reset();
    }

    bool Ok() const { return master_.Valid(); }
    std::string DevicePath() const { return ptsname(master_.Get()); }
    // The text the line shows, without trailing blanks: what was written since the last
    // carriage return, or after a line end the line it ended.
    std::string Line()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = read(master_.Get(), buffer, sizeof buffer)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] == '\r' || buffer[i] == '\n') {
                    if (!line_.empty())
                        shown_ = line_;
                    line_.clear();
                } else {
                    line_ += buffer[i];
                }
            }
        }
        const std::string& text = line_.empty() ? shown_ : line_;
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

private:
    UniqueFd master_;
    std::string line_;
    std::string shown_;
};

// Four short messages with a pause of 1 s after each but the last. Short, so that the first
// one's count follows the line that gave the length within a tenth of a second.
constexpr int kPausedMessages = 4;
constexpr std::size_t kPausedMessageLength = 40;
constexpr const char* kPause = "1000";

Bytes PausedBank()
{
    Bytes bank;
    for (int i = 0; i < kPausedMessages; ++i) {
        const Bytes message = miditestdata::SysEx(kPausedMessageLength, 20 + static_cast<std::uint32_t>(i));
        bank.insert(bank.end(), message.begin(), message.end());
    }
    return bank;
}

// Reads what the device side gets until all of expected has come. In each pause (nothing has
// come for half of it), looks at what the program shows: shows(n) tells whether it counts the n
// bytes received so far. Returns one line for each pause: the count and, when shows() said no,
// what was shown.
std::vector<std::string> LookInThePauses(CUsbMidiGadget& gadget, const Bytes& expected,
                                         const std::function<void()>& pump,
                                         const std::function<bool(std::size_t, std::string&)>& shows)
{
    std::vector<std::string> pauses;
    Bytes received;
    auto since = std::chrono::steady_clock::now();
    bool looked = false;
    const auto deadline = since + kDataBound;
    while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        pump();
        const Bytes more = gadget.Read(expected.size() - received.size(), 5ms);
        if (!more.empty()) {
            received.insert(received.end(), more.begin(), more.end());
            since = std::chrono::steady_clock::now();
            looked = false;
        } else if (!looked && !received.empty() && std::chrono::steady_clock::now() - since >= 500ms) {
            looked = true;
            std::string shown;
            pauses.push_back(std::to_string(received.size()) +
                             (shows(received.size(), shown) ? " counted" : " received, shown \"" + shown + "\""));
        }
    }
    EXPECT_EQ(Difference(expected, received), "");
    return pauses;
}

// Every pause counted.
std::vector<std::string> CountedPauses()
{
    std::vector<std::string> pauses;
    for (int i = 1; i < kPausedMessages; ++i)
        pauses.push_back(std::to_string(kPausedMessageLength * static_cast<std::size_t>(i)) + " counted");
    return pauses;
}

// The progress line on the terminal counts, in the middle of every pause, each byte the
// instrument has got, not only once the next message has gone.
TEST_F(UsbMidiProgram, InEachPauseTheProgressLineCountsWhatTheInstrumentHasGot)
{
    const Bytes bank = PausedBank();
    const std::string path = folder.Write("bank.syx", bank);
    CTerminal terminal;
    ASSERT_TRUE(terminal.Ok());
    ASSERT_TRUE(gadget->Listen());
    auto program =
        StartProgram({"--send", path, "--out", "USB MIDI Gadget", "--pause", kPause}, "", terminal.DevicePath());
    const std::string total = " of " + std::to_string(bank.size()) + " bytes";
    const auto shows = [&](std::size_t n, std::string& shown) {
        shown = terminal.Line();
        return shown.starts_with("Sent " + std::to_string(n) + total);
    };
    EXPECT_EQ(LookInThePauses(
                  *gadget, bank, [&terminal] { terminal.Line(); }, shows),
              CountedPauses());
    EXPECT_EQ(program->Wait(kProcessBound), 0);
    EXPECT_EQ(terminal.Line(), "Sent " + std::to_string(bank.size()) + total + ", 100%");
}

// Likewise the window's status line and its progress line.
TEST_F(UsbMidiProgram, InEachPauseTheWindowCountsWhatTheInstrumentHasGot)
{
    const int output = ProgramDeviceId(false, "USB MIDI Gadget:USB MIDI Gadget MIDI 1 (");
    ASSERT_GE(output, 0);
    OpenWindow(SetupSection(-1, output) + "MESSAGEPAUSE=" + kPause + "\n");
    const Bytes bank = PausedBank();
    const std::string path = folder.Write("bank.syx", bank);
    ASSERT_TRUE(gadget->Listen());
    wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_SEND), CExpectFileDialog(path));
    const auto& status = *guitest::FindControl<wxStaticText>(*window, CTransferDlg::IDC_STATUS);
    const auto& progress = *guitest::FindControl<wxStaticText>(*window, CTransferDlg::IDC_PROGRESS_TEXT);
    const std::string total = " of " + std::to_string(bank.size()) + " bytes";
    const auto shows = [&](std::size_t n, std::string& shown) {
        const std::string statusText = status.GetLabel().utf8_string();
        const std::string progressText = progress.GetLabel().utf8_string();
        shown = statusText + "\" and \"" + progressText;
        return statusText == "Bytes sent: " + std::to_string(n) && progressText.starts_with(std::to_string(n) + total);
    };
    EXPECT_EQ(LookInThePauses(
                  *gadget, bank, [this] { guitest::PumpFor(5ms, &window->Dispatcher()); }, shows),
              CountedPauses());
    EXPECT_TRUE(PumpUntil([this] { return !window->Engine().IsTransferRunning(); }));
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
}

}  // namespace
