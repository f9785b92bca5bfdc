// The MIDI driver interface: ports, blocks, short and long messages. One implementation per
// backend (ALSA, JACK, WinMM, the virtual instrument) and one that puts their port lists together.
//
// The public operations are not virtual: each makes the checks every backend shares, once, and
// then calls the backend's hook below. A hook therefore only ever sees a handle of its own open
// port, of the right direction, and a header that passed the checks.
//
// Threading: every call is made by the engine, from the UI thread or the sender thread, one at a
// time (the engine serialises them); InLostCount may come from any thread. Events go to the
// port's callback target through the dispatcher, so they reach it on the UI thread, one at a
// time, in the order they were raised; a backend's own threads never call into the engine.
//
// After a reset, every block the port held is given back (MM_MIM_LONGDATA or MM_MOM_DONE) before
// the reset returns; once given back, a block is never touched by the driver again.
//
// The contract, the same for every backend. Checks run in this order; the first that fails
// gives the result:
//  1. The handle: a handle that this driver did not open, that is closed, or that is of the
//     other direction gives MMSYSERR_INVALHANDLE. It is never dereferenced.
//  2. The arguments: a null handle pointer for an open, a null header, a header without a data
//     area (prepare only), a packed value that is no short message give MMSYSERR_INVALPARAM.
//     A short message begins with a status byte that is not F0 or F7 (a SysEx travels in long
//     messages only), followed by as many data bytes (below 0x80) as that status takes; the
//     bytes of packed past those are ignored. Real-time bytes (F8..FF) are short messages of
//     one byte.
//  3. A vanished port (its device unplugged, its client ended, the server gone): whatever would
//     make the port do something gives MMSYSERR_NODRIVER: start, prepare, queue a block, send.
//     Stop, reset, unprepare and close still succeed, so that the engine can let go of it.
//  4. The header: queueing or sending a block that is not prepared gives MIDIERR_UNPREPARED;
//     preparing, queueing, sending or unpreparing one the driver holds (MHDR_INQUEUE) gives
//     MIDIERR_STILLPLAYING. Unpreparing a block that is not prepared succeeds.
//  5. Closing a port that still holds blocks gives MIDIERR_STILLPLAYING.
// Then the backend decides: MMSYSERR_NOERROR, or its own failure (MMSYSERR_ERROR and the like).
#pragma once

#include "engine/mididriver/MidiBytes.h"
#include "engine/mididriver/MidiHeader.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CDispatcher;
class CMessageTarget;
class CMidiDriver;

using MMRESULT = unsigned;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MIDIERR_UNPREPARED = 64;
constexpr MMRESULT MIDIERR_STILLPLAYING = 65;
constexpr MMRESULT MIDIERR_NOTREADY = 67;

// An open port. Made by a backend's open hook, destroyed by its close hook.
struct MidiPort {
    explicit MidiPort(CMidiDriver* owner) : driver(owner) {}
    virtual ~MidiPort() = default;
    CMidiDriver* const driver;  // the backend that made the port
    // The device has vanished. Set by the backend, read and written under its Lock().
    bool gone = false;
};
using HMIDIIN = MidiPort*;
using HMIDIOUT = MidiPort*;

// Where a port's events go: posted to target through dispatcher, wParam = the port handle.
struct MidiCallback {
    CDispatcher* dispatcher = nullptr;
    CMessageTarget* target = nullptr;
};

class CMidiDriver {
public:
    CMidiDriver() = default;
    virtual ~CMidiDriver() = default;
    CMidiDriver(const CMidiDriver&) = delete;
    CMidiDriver& operator=(const CMidiDriver&) = delete;

    // Device ids are 0-based positions in these lists.
    unsigned InGetNumDevs();
    unsigned OutGetNumDevs();
    MMRESULT InGetDevName(unsigned deviceId, std::string& name);
    MMRESULT OutGetDevName(unsigned deviceId, std::string& name);

    MMRESULT InOpen(HMIDIIN* handle, unsigned deviceId, MidiCallback callback);
    MMRESULT InStart(HMIDIIN handle);
    MMRESULT InStop(HMIDIIN handle);
    // Gives back every queued block, with the bytes recorded so far, and stops input.
    MMRESULT InReset(HMIDIIN handle);
    MMRESULT InClose(HMIDIIN handle);
    MMRESULT InPrepareHeader(HMIDIIN handle, MidiHeader* header);
    MMRESULT InAddBuffer(HMIDIIN handle, MidiHeader* header);
    MMRESULT InUnprepareHeader(HMIDIIN handle, MidiHeader* header);

    MMRESULT OutOpen(HMIDIOUT* handle, unsigned deviceId, MidiCallback callback);
    // Gives back every pending block; what had not gone out yet is not sent.
    MMRESULT OutReset(HMIDIOUT handle);
    MMRESULT OutClose(HMIDIOUT handle);
    MMRESULT OutPrepareHeader(HMIDIOUT handle, MidiHeader* header);
    // Sends the block's dwBufferLength raw bytes, which may be any piece of a byte stream.
    MMRESULT OutLongMsg(HMIDIOUT handle, MidiHeader* header);
    MMRESULT OutUnprepareHeader(HMIDIOUT handle, MidiHeader* header);
    // packed = status + data1 * 256 + data2 * 65536.
    MMRESULT OutShortMsg(HMIDIOUT handle, std::uint32_t packed);

    // Any thread. How often input was lost at the port since it was opened: SysEx bytes that
    // found no block queued, or events the system dropped for want of room. 0 when not known,
    // and for a handle that is not an open input.
    std::uint64_t InLostCount(HMIDIIN handle);
    // Any thread. Of those losses, how often the system threw away the whole queue of events
    // that waited for the port because the backend had not read them in time (the program was
    // not scheduled: a busy machine). Nothing the blocks could have helped. 0 when the backend
    // has no such queue, and for a handle that is not an open input.
    std::uint64_t InQueueOverruns(HMIDIIN handle);
    // Any thread. How many messages the device itself reported as invalid or incomplete since
    // the port was opened (WinMM's MIM_ERROR and MIM_LONGERROR). Not among InLostCount's
    // losses: more blocks do not help them. 0 when the backend has no such report.
    std::uint64_t InDeviceErrors(HMIDIIN handle);
    // Any thread. The SysEx bytes the port has taken since it was opened (into blocks or lost),
    // and whether a SysEx is in progress, so far as the bytes handed on tell. False when the
    // backend cannot tell, or for a handle that is not an open input; the engine then judges
    // by the blocks it gets back.
    bool InSysExProgress(HMIDIIN handle, std::uint64_t& bytesSeen, bool& inMessage);
    // Data bytes of the blocks sent on the port since it was opened that belonged to no message
    // (no status byte before them) and so did not go out. 0 when the backend sends every byte,
    // and for a handle that is not an open output.
    std::uint64_t OutStrayCount(HMIDIOUT handle);
    // Any thread. Times since the port was opened that the program reading from it had no room
    // left for what came, so that the system threw away what was waiting for it: that program
    // may have missed part of what was sent. 0 when the backend cannot tell, and for a handle
    // that is not an open output.
    std::uint64_t OutReceiverOverflows(HMIDIOUT handle);
    // Any thread. Processing cycles of the system that passed the port (input or output) by
    // since it was opened: its events of those cycles may be lost or doubled. 0 when the backend
    // has no cycles, and for a handle that is not an open port.
    std::uint64_t MissedCycleCount(MidiPort* handle);
    // Any thread. Bytes the system's own MIDI input dropped since the port was opened, before
    // they reached the backend (a kernel buffer behind the port that overflowed), in bytes.
    // False when the backend cannot tell for this port, or for a handle that is not an open input.
    bool InSystemLostBytes(HMIDIIN handle, std::uint64_t& bytes);
    // The MIDI cable's rate, 3125 bytes a second. Whether the backend paces the output device
    // at that rate unless told otherwise (a hardware interface: yes). False when the backend
    // cannot choose its pacing for the device; paced is then left as it was.
    bool OutCableRateDefault(unsigned deviceId, bool& paced);
    // From the next block on: the open output paced at the cable's rate, or as fast as the port
    // takes it. MMSYSERR_NOTSUPPORTED where the backend cannot choose.
    MMRESULT OutSetCableRate(HMIDIOUT handle, bool paced);
    // Why ports may be missing from the lists last taken: one line for each backend whose
    // system did not answer then (a JACK server that is stopped, say), for the user to read
    // next to the lists. Empty when every backend answered.
    std::vector<std::string> ListNotes();
    // Thru in the backend's own thread. From now on the short messages that arrive at input
    // (never SysEx) go out at output as they arrive, in the order they came: real-time ones at
    // once, the others, while a SysEx that output's blocks began is open on it, right after
    // that SysEx has ended. No MM_MIM_DATA comes for a message forwarded so. True when the
    // backend forwards; false when it cannot, and for handles that are not an open input and
    // an open output of one backend: their MM_MIM_DATA comes, and the engine forwards them
    // itself. A later call for the same input replaces the route; closing either port ends it.
    // What waits at output when the input closes still goes out after the SysEx; a reset of
    // output keeps it, and closing output hands it back to the engine as MM_MIM_DATA, for the
    // port that replaces it.
    bool InThruTo(HMIDIIN input, HMIDIOUT output);
    // Thru is off: the route from input ends, and what waits to be forwarded by it is dropped.
    void InThruEnd(HMIDIIN input);

protected:
    enum class Direction { In, Out };
    using Lock = std::unique_lock<std::mutex>;

    // The driver that made handle and holds it open (this, or for a driver that puts others
    // together, one of them); null for any other handle. Never dereferences handle.
    virtual CMidiDriver* OwnerOf(const MidiPort* handle);
    static CMidiDriver* OwnerIn(CMidiDriver& driver, const MidiPort* handle) { return driver.OwnerOf(handle); }

    // Takes the lock under which the backend's ports, and the headers they hold, change; a
    // backend may bring its state up to date here (learn that its server has gone). The
    // default is a lock of the driver's own, for backends without threads.
    virtual Lock LockPorts();

    // --- the hooks: the device lists, called without the lock ---
    virtual unsigned CountInputs() = 0;
    virtual unsigned CountOutputs() = 0;
    virtual MMRESULT NameOfInput(unsigned deviceId, std::string& name) = 0;
    virtual MMRESULT NameOfOutput(unsigned deviceId, std::string& name) = 0;
    // Without the lock. On success, port is the new open port.
    virtual MMRESULT OpenInput(unsigned deviceId, MidiCallback callback, MidiPort*& port) = 0;
    virtual MMRESULT OpenOutput(unsigned deviceId, MidiCallback callback, MidiPort*& port) = 0;

    // --- the hooks on an open port: called with the lock from LockPorts held, after the
    // checks of the contract, and only for ports this driver's open hooks made (a driver that
    // makes none, as one that puts others together, needs none of them). Those given the lock
    // may release it for a while; they may return with it held or not.
    virtual MMRESULT StartInput(MidiPort& port);
    virtual void StopInput(MidiPort& port);
    virtual void ResetInput(MidiPort& port);
    virtual void CloseInput(Lock& lock, MidiPort& port);  // the port holds no block
    virtual MMRESULT AddInputBlock(MidiPort& port, MidiHeader* header);
    virtual void ResetOutput(Lock& lock, MidiPort& port);
    virtual void CloseOutput(Lock& lock, MidiPort& port);  // the port holds no block
    virtual MMRESULT SendLong(MidiPort& port, MidiHeader* header);
    virtual MMRESULT SendShort(Lock& lock, MidiPort& port, const midibytes::ShortMessage& message);
    // Whether the port holds blocks (queued, being filled or pending).
    virtual bool HoldsBlocks(const MidiPort& port);
    virtual std::uint64_t LostInput(const MidiPort& port);
    // 0 by default: no queue in front of the backend.
    virtual std::uint64_t QueueOverruns(const MidiPort& port);
    // 0 by default: the device reports no bad messages.
    virtual std::uint64_t DeviceErrors(const MidiPort& port);
    virtual bool SysExProgress(const MidiPort& port, std::uint64_t& bytesSeen, bool& inMessage);
    virtual std::uint64_t StrayOutput(const MidiPort& port);
    virtual std::uint64_t ReceiverOverflows(const MidiPort& port);
    virtual std::uint64_t CyclesMissed(const MidiPort& port, Direction direction);
    // False by default: the backend cannot tell.
    virtual bool SystemInputLost(const MidiPort& port, std::uint64_t& bytes);
    // Without the lock, as the device lists. False by default: the backend cannot choose.
    virtual bool CableRateDefault(unsigned deviceId, bool& paced);
    // MMSYSERR_NOTSUPPORTED by default.
    virtual MMRESULT SetCableRate(MidiPort& port, bool paced);
    // Without the lock, as the device lists. Adds the backend's lines for ListNotes; none by default.
    virtual void AddListNotes(std::vector<std::string>& notes);
    // With the lock held, for an open input and an open output of this driver: InThruTo and
    // InThruEnd. False and nothing by default: the backend cannot forward in its own thread.
    virtual bool RouteThru(MidiPort& input, MidiPort& output);
    virtual void UnrouteThru(MidiPort& input);
    // Before a header is marked prepared or unprepared; a failure leaves it as it was.
    virtual MMRESULT BeforePrepare(MidiPort& port, Direction direction);
    virtual MMRESULT BeforeUnprepare(MidiPort& port, Direction direction);

private:
    struct OpenPort {
        const MidiPort* port;
        Direction direction;
    };

    MMRESULT Open(Direction direction, MidiPort** handle, unsigned deviceId, MidiCallback callback);
    // The owner of handle with its lock held, once handle is an open port of direction there.
    CMidiDriver* Enter(const MidiPort* handle, Direction direction, Lock& lock);
    bool IsOpen(const MidiPort* handle, Direction direction);
    // Runs operation(owner, lock, port) for an open port of direction; else MMSYSERR_INVALHANDLE.
    template <typename Operation>
    MMRESULT OnPort(MidiPort* handle, Direction direction, Operation operation);
    // read(owner, port) under the same checks, for the hooks that only tell a figure of the port;
    // the figure's zero (0, false) for a handle that is no open port of direction.
    template <typename Read>
    auto ReadOnPort(MidiPort* handle, Direction direction, Read read);
    void Forget(const MidiPort* handle);
    MMRESULT Prepare(Direction direction, MidiPort* handle, MidiHeader* header);
    MMRESULT Queue(Direction direction, MidiPort* handle, MidiHeader* header);
    MMRESULT Unprepare(Direction direction, MidiPort* handle, MidiHeader* header);
    MMRESULT Close(Direction direction, MidiPort* handle);

    std::mutex portsMutex_;  // guards openPorts_; when both are held, taken after the lock of LockPorts
    std::vector<OpenPort> openPorts_;
    std::mutex defaultLock_;
};
