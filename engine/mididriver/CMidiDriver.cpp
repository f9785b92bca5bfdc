/*
 * Checks and locks the public MIDI calls on a port, then passes them to hooks that do the driver's
 * own work. Open lists a new port in openPorts_; later calls go through OnPort, where Enter finds
 * the driver that owns the handle, takes that driver's port lock and confirms that the port is
 * still listed. The hook then runs on the owner, which need not be the driver that was called. A
 * block goes through Prepare, Queue and Unprepare, each checking the header's flags, and Close
 * takes the port off the list before its hook runs. The hooks at the end are defaults for drivers
 * that lack a feature.
 */
#include "engine/mididriver/CMidiDriver.h"

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>

// ---------------------------------------------------------------------------------------------
// The device lists and opening

unsigned CMidiDriver::InGetNumDevs()
{
    return CountInputs();
}
unsigned CMidiDriver::OutGetNumDevs()
{
    return CountOutputs();
}

MMRESULT CMidiDriver::InGetDevName(unsigned deviceId, std::string& name)
{
    return NameOfInput(deviceId, name);
}

MMRESULT CMidiDriver::OutGetDevName(unsigned deviceId, std::string& name)
{
    return NameOfOutput(deviceId, name);
}

MMRESULT CMidiDriver::InOpen(HMIDIIN* handle, unsigned deviceId, MidiCallback callback)
{
    return Open(Direction::In, handle, deviceId, callback);
}

MMRESULT CMidiDriver::OutOpen(HMIDIOUT* handle, unsigned deviceId, MidiCallback callback)
{
    return Open(Direction::Out, handle, deviceId, callback);
}

// The caller's handle is written only on success; after a failure it keeps its old value. The
// callback goes straight to the hook that opens the port.
MMRESULT CMidiDriver::Open(Direction direction, MidiPort** handle, unsigned deviceId, MidiCallback callback)
{
    if (!handle)
        return MMSYSERR_INVALPARAM;
    MidiPort* port = nullptr;
    const MMRESULT result =
        direction == Direction::In ? OpenInput(deviceId, callback, port) : OpenOutput(deviceId, callback, port);
    if (result != MMSYSERR_NOERROR)
        return result;
    // A driver that puts others together hands on a port that its maker holds open already.
    if (port->driver == this) {
        // The port lock comes before portsMutex_, the same order as in a close, which calls Forget
        // with the port lock held. Taking them the other way round anywhere could deadlock.
        const Lock lock = LockPorts();
        std::lock_guard guard(portsMutex_);
        openPorts_.push_back(OpenPort{port, direction});
    }
    *handle = port;
    return MMSYSERR_NOERROR;
}

// ---------------------------------------------------------------------------------------------
// Finding the port behind a handle

CMidiDriver* CMidiDriver::OwnerOf(const MidiPort* handle)
{
    std::lock_guard guard(portsMutex_);
    // Compares addresses only and never reads through the handle, so a handle whose port is
    // already closed can be looked up without touching its memory.
    const bool open = std::any_of(openPorts_.begin(), openPorts_.end(),
                                  [handle](const OpenPort& entry) { return entry.port == handle; });
    return open ? this : nullptr;
}

// The direction must match too: an input's handle passed to an output call counts as not open,
// although the port is listed.
bool CMidiDriver::IsOpen(const MidiPort* handle, Direction direction)
{
    std::lock_guard guard(portsMutex_);
    return std::any_of(openPorts_.begin(), openPorts_.end(),
                       [&](const OpenPort& entry) { return entry.port == handle && entry.direction == direction; });
}

void CMidiDriver::Forget(const MidiPort* handle)
{
    std::lock_guard guard(portsMutex_);
    std::erase_if(openPorts_, [handle](const OpenPort& entry) { return entry.port == handle; });
}

// Gives the owner with its port lock held in lock, or null with lock empty. The handle must not be
// read through before this has succeeded.
CMidiDriver* CMidiDriver::Enter(const MidiPort* handle, Direction direction, Lock& lock)
{
    CMidiDriver* owner = handle ? OwnerOf(handle) : nullptr;
    if (!owner)
        return nullptr;
    // OwnerOf has let go of portsMutex_ by now, so waiting here for the port lock keeps the lock
    // order. It also leaves a gap in which another thread can close the port, hence the second
    // look.
    lock = owner->LockPorts();
    // Checked again under the lock: only a close, made with it held, forgets a port.
    if (!owner->IsOpen(handle, direction)) {
        // Let go at once, so that a failed call does not keep the owner locked until the caller's
        // lock object ends.
        lock = Lock();
        return nullptr;
    }
    return owner;
}

CMidiDriver::Lock CMidiDriver::LockPorts()
{
    return Lock(defaultLock_);
}

// ---------------------------------------------------------------------------------------------
// Operations on an open port

template <typename Operation>
MMRESULT CMidiDriver::OnPort(MidiPort* handle, Direction direction, Operation operation)
{
    // Declared here so that it outlives the operation: the port cannot be closed by another thread
    // while the operation uses it. The lock is also handed on, for the hooks that take it as a
    // parameter.
    Lock lock;
    CMidiDriver* owner = Enter(handle, direction, lock);
    if (!owner)
        return MMSYSERR_INVALHANDLE;
    return operation(*owner, lock, *handle);
}

template <typename Read>
auto CMidiDriver::ReadOnPort(MidiPort* handle, Direction direction, Read read)
{
    // Starts as zero or false, and that is what a handle that is not open reads as. The result
    // code of OnPort is dropped, so a caller cannot tell such a handle from a true zero.
    std::invoke_result_t<Read, CMidiDriver&, const MidiPort&> value{};
    OnPort(handle, direction, [&](CMidiDriver& owner, Lock&, MidiPort& port) {
        // std::invoke takes both a pointer to a hook and a lambda, so simple counters need only
        // name their hook. The port is passed as const because a read must not change it.
        value = std::invoke(read, owner, std::as_const(port));
        return MMSYSERR_NOERROR;
    });
    return value;
}

MMRESULT CMidiDriver::InStart(HMIDIIN handle)
{
    return OnPort(handle, Direction::In, [](CMidiDriver& owner, Lock&, MidiPort& port) {
        // A port marked gone cannot be started. Stop, reset and close make no such check, so a
        // port that has vanished can still be wound down.
        return port.gone ? MMSYSERR_NODRIVER : owner.StartInput(port);
    });
}

MMRESULT CMidiDriver::InStop(HMIDIIN handle)
{
    return OnPort(handle, Direction::In, [](CMidiDriver& owner, Lock&, MidiPort& port) {
        owner.StopInput(port);
        return MMSYSERR_NOERROR;
    });
}

MMRESULT CMidiDriver::InReset(HMIDIIN handle)
{
    return OnPort(handle, Direction::In, [](CMidiDriver& owner, Lock&, MidiPort& port) {
        owner.ResetInput(port);
        return MMSYSERR_NOERROR;
    });
}

MMRESULT CMidiDriver::OutReset(HMIDIOUT handle)
{
    return OnPort(handle, Direction::Out, [](CMidiDriver& owner, Lock& lock, MidiPort& port) {
        owner.ResetOutput(lock, port);
        return MMSYSERR_NOERROR;
    });
}

MMRESULT CMidiDriver::Close(Direction direction, MidiPort* handle)
{
    return OnPort(handle, direction, [direction](CMidiDriver& owner, Lock& lock, MidiPort& port) {
        // A refused close changes nothing: the port stays listed and usable, and the caller can
        // try again once its blocks are back.
        if (owner.HoldsBlocks(port))
            return MIDIERR_STILLPLAYING;
        // Forgotten before the hook runs, so a thread that waits in Enter for the port lock finds
        // the port no longer listed when it gets the lock, and gives up without reading it.
        owner.Forget(&port);
        if (direction == Direction::In)
            owner.CloseInput(lock, port);
        else
            owner.CloseOutput(lock, port);
        return MMSYSERR_NOERROR;
    });
}

MMRESULT CMidiDriver::InClose(HMIDIIN handle)
{
    return Close(Direction::In, handle);
}
MMRESULT CMidiDriver::OutClose(HMIDIOUT handle)
{
    return Close(Direction::Out, handle);
}

MMRESULT CMidiDriver::Prepare(Direction direction, MidiPort* handle, MidiHeader* header)
{
    return OnPort(handle, direction, [direction, header](CMidiDriver& owner, Lock&, MidiPort& port) {
        // The header is checked before the port's state, so a null header or one without data
        // gives MMSYSERR_INVALPARAM even on a port that is gone.
        if (!header || !header->lpData)
            return MMSYSERR_INVALPARAM;
        if (port.gone)
            return MMSYSERR_NODRIVER;
        if (header->dwFlags & MHDR_INQUEUE)
            return MIDIERR_STILLPLAYING;
        const MMRESULT result = owner.BeforePrepare(port, direction);
        // The flags change only when the hook agrees. Clearing MHDR_DONE lets a header be used
        // again without still looking finished from its last round.
        if (result == MMSYSERR_NOERROR)
            header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_PREPARED;
        return result;
    });
}

MMRESULT CMidiDriver::Unprepare(Direction direction, MidiPort* handle, MidiHeader* header)
{
    return OnPort(handle, direction, [direction, header](CMidiDriver& owner, Lock&, MidiPort& port) {
        if (!header)
            return MMSYSERR_INVALPARAM;
        // A block in the queue still belongs to the driver and cannot be released. A port that is
        // gone is not refused here, so its returned blocks can still be unprepared.
        if (header->dwFlags & MHDR_INQUEUE)
            return MIDIERR_STILLPLAYING;
        const MMRESULT result = owner.BeforeUnprepare(port, direction);
        if (result == MMSYSERR_NOERROR)
            header->dwFlags &= ~MHDR_PREPARED;
        return result;
    });
}

MMRESULT CMidiDriver::Queue(Direction direction, MidiPort* handle, MidiHeader* header)
{
    return OnPort(handle, direction, [direction, header](CMidiDriver& owner, Lock&, MidiPort& port) {
        if (!header)
            return MMSYSERR_INVALPARAM;
        if (port.gone)
            return MMSYSERR_NODRIVER;
        // MHDR_INQUEUE is only read in these checks, never set; marking a block as queued, and
        // clearing that when it comes back, is left to the hooks and the code behind them.
        if (!(header->dwFlags & MHDR_PREPARED))
            return MIDIERR_UNPREPARED;
        if (header->dwFlags & MHDR_INQUEUE)
            return MIDIERR_STILLPLAYING;
        return direction == Direction::In ? owner.AddInputBlock(port, header) : owner.SendLong(port, header);
    });
}

MMRESULT CMidiDriver::InPrepareHeader(HMIDIIN handle, MidiHeader* header)
{
    return Prepare(Direction::In, handle, header);
}

MMRESULT CMidiDriver::InAddBuffer(HMIDIIN handle, MidiHeader* header)
{
    return Queue(Direction::In, handle, header);
}

MMRESULT CMidiDriver::InUnprepareHeader(HMIDIIN handle, MidiHeader* header)
{
    return Unprepare(Direction::In, handle, header);
}

MMRESULT CMidiDriver::OutPrepareHeader(HMIDIOUT handle, MidiHeader* header)
{
    return Prepare(Direction::Out, handle, header);
}

MMRESULT CMidiDriver::OutLongMsg(HMIDIOUT handle, MidiHeader* header)
{
    return Queue(Direction::Out, handle, header);
}

MMRESULT CMidiDriver::OutUnprepareHeader(HMIDIOUT handle, MidiHeader* header)
{
    return Unprepare(Direction::Out, handle, header);
}

MMRESULT CMidiDriver::OutShortMsg(HMIDIOUT handle, std::uint32_t packed)
{
    return OnPort(handle, Direction::Out, [packed](CMidiDriver& owner, Lock& lock, MidiPort& port) {
        const midibytes::ShortMessage message = midibytes::UnpackShort(packed);
        // Size 0 marks a packed value that gives no message to send. This is tested before the
        // port's state, so it is MMSYSERR_INVALPARAM even when the port is gone.
        if (message.size == 0)
            return MMSYSERR_INVALPARAM;
        if (port.gone)
            return MMSYSERR_NODRIVER;
        return owner.SendShort(lock, port, message);
    });
}

std::uint64_t CMidiDriver::InLostCount(HMIDIIN handle)
{
    return ReadOnPort(handle, Direction::In, &CMidiDriver::LostInput);
}

std::uint64_t CMidiDriver::InQueueOverruns(HMIDIIN handle)
{
    return ReadOnPort(handle, Direction::In, &CMidiDriver::QueueOverruns);
}

std::uint64_t CMidiDriver::InDeviceErrors(HMIDIIN handle)
{
    return ReadOnPort(handle, Direction::In, &CMidiDriver::DeviceErrors);
}

bool CMidiDriver::InSystemLostBytes(HMIDIIN handle, std::uint64_t& bytes)
{
    bytes = 0;
    const bool known = ReadOnPort(handle, Direction::In, [&bytes](CMidiDriver& owner, const MidiPort& port) {
        return owner.SystemInputLost(port, bytes);
    });
    // The hook writes to the caller's variable directly and may have done so before it answered
    // false, so the count is set back: when the result is false, bytes is 0.
    if (!known)
        bytes = 0;
    return known;
}

// Asks about a device by its number, before any port is open, so there is no handle to look up and
// no port lock is taken here.
bool CMidiDriver::OutCableRateDefault(unsigned deviceId, bool& paced)
{
    return CableRateDefault(deviceId, paced);
}

MMRESULT CMidiDriver::OutSetCableRate(HMIDIOUT handle, bool paced)
{
    return OnPort(handle, Direction::Out,
                  [paced](CMidiDriver& owner, Lock&, MidiPort& port) { return owner.SetCableRate(port, paced); });
}

// For a handle that is not open the result is false and both outputs keep the caller's values;
// they are to be read only after true.
bool CMidiDriver::InSysExProgress(HMIDIIN handle, std::uint64_t& bytesSeen, bool& inMessage)
{
    return ReadOnPort(handle, Direction::In, [&](CMidiDriver& owner, const MidiPort& port) {
        return owner.SysExProgress(port, bytesSeen, inMessage);
    });
}

std::uint64_t CMidiDriver::OutStrayCount(HMIDIOUT handle)
{
    return ReadOnPort(handle, Direction::Out, &CMidiDriver::StrayOutput);
}

std::uint64_t CMidiDriver::OutReceiverOverflows(HMIDIOUT handle)
{
    return ReadOnPort(handle, Direction::Out, &CMidiDriver::ReceiverOverflows);
}

std::vector<std::string> CMidiDriver::ListNotes()
{
    std::vector<std::string> notes;
    AddListNotes(notes);
    return notes;
}

// The handle's type does not tell its direction, so both are tried. For an output the first round
// fails with MMSYSERR_INVALHANDLE and the second one reads the count; a handle that is open in
// neither direction gives 0.
std::uint64_t CMidiDriver::MissedCycleCount(MidiPort* handle)
{
    std::uint64_t missed = 0;
    for (const Direction direction : {Direction::In, Direction::Out}) {
        const MMRESULT result = OnPort(handle, direction, [&](CMidiDriver& owner, Lock&, MidiPort& port) {
            missed = owner.CyclesMissed(port, direction);
            return MMSYSERR_NOERROR;
        });
        // The operation itself cannot fail, so this result means that the handle was found, and a
        // count of 0 ends the search too.
        if (result == MMSYSERR_NOERROR)
            break;
    }
    return missed;
}

// ---------------------------------------------------------------------------------------------
// Hooks a driver without ports of its own does not need

MMRESULT CMidiDriver::StartInput(MidiPort&)
{
    return MMSYSERR_ERROR;
}
void CMidiDriver::StopInput(MidiPort&) {}
void CMidiDriver::ResetInput(MidiPort&) {}
void CMidiDriver::CloseInput(Lock&, MidiPort&) {}
// The defaults that would have to move data fail with MMSYSERR_ERROR, so a driver that forgets to
// supply one gets an error and not a silent loss.
MMRESULT CMidiDriver::AddInputBlock(MidiPort&, MidiHeader*)
{
    return MMSYSERR_ERROR;
}
void CMidiDriver::ResetOutput(Lock&, MidiPort&) {}
void CMidiDriver::CloseOutput(Lock&, MidiPort&) {}
MMRESULT CMidiDriver::SendLong(MidiPort&, MidiHeader*)
{
    return MMSYSERR_ERROR;
}
MMRESULT CMidiDriver::SendShort(Lock&, MidiPort&, const midibytes::ShortMessage&)
{
    return MMSYSERR_ERROR;
}
// With no blocks ever held, Close is not refused. A driver that keeps queued blocks has to answer
// for them here, or its ports could close with blocks still inside.
bool CMidiDriver::HoldsBlocks(const MidiPort&)
{
    return false;
}
std::uint64_t CMidiDriver::LostInput(const MidiPort&)
{
    return 0;
}

std::uint64_t CMidiDriver::QueueOverruns(const MidiPort&)
{
    return 0;
}

std::uint64_t CMidiDriver::DeviceErrors(const MidiPort&)
{
    return 0;
}
// False says that there is no count, which differs from a count of 0; the outputs are left alone.
bool CMidiDriver::SysExProgress(const MidiPort&, std::uint64_t&, bool&)
{
    return false;
}
std::uint64_t CMidiDriver::StrayOutput(const MidiPort&)
{
    return 0;
}
std::uint64_t CMidiDriver::ReceiverOverflows(const MidiPort&)
{
    return 0;
}
std::uint64_t CMidiDriver::CyclesMissed(const MidiPort&, Direction)
{
    return 0;
}
bool CMidiDriver::SystemInputLost(const MidiPort&, std::uint64_t&)
{
    return false;
}
bool CMidiDriver::CableRateDefault(unsigned, bool&)
{
    return false;
}
void CMidiDriver::AddListNotes(std::vector<std::string>&) {}
MMRESULT CMidiDriver::SetCableRate(MidiPort&, bool)
{
    return MMSYSERR_NOTSUPPORTED;
}
// Succeeds by default, so for a driver that needs no work of its own, preparing a block comes down
// to the flag changes in Prepare.
MMRESULT CMidiDriver::BeforePrepare(MidiPort&, Direction)
{
    return MMSYSERR_NOERROR;
}
MMRESULT CMidiDriver::BeforeUnprepare(MidiPort&, Direction)
{
    return MMSYSERR_NOERROR;
}

// True only when the owner's RouteThru took the route. Both ports must be open in the same driver:
// the output is looked up in the list of the input's owner, so one that belongs to another driver
// gives false, as does a null output or a port that is gone.
bool CMidiDriver::InThruTo(HMIDIIN input, HMIDIOUT output)
{
    bool routed = false;
    OnPort(input, Direction::In, [&](CMidiDriver& owner, Lock&, MidiPort& in) {
        // Under the owner's lock, as every hook: only a close, made with it held, forgets a port.
        if (output && !in.gone && owner.IsOpen(output, Direction::Out) && !output->gone)
            routed = owner.RouteThru(in, *output);
        return MMSYSERR_NOERROR;
    });
    return routed;
}

// Needs only the input, and does not ask whether it is gone or was ever routed, so UnrouteThru
// must cope with an input without a route.
void CMidiDriver::InThruEnd(HMIDIIN input)
{
    OnPort(input, Direction::In, [](CMidiDriver& owner, Lock&, MidiPort& in) {
        owner.UnrouteThru(in);
        return MMSYSERR_NOERROR;
    });
}

// Declines by default, so InThruTo gives false for a driver without a route of its own.
bool CMidiDriver::RouteThru(MidiPort&, MidiPort&)
{
    return false;
}
void CMidiDriver::UnrouteThru(MidiPort&) {}
