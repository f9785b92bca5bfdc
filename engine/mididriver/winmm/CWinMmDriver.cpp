/*
 * Connects the engine's port calls to WinMM devices, one device object per open port. Input runs
 * from the device's thread through the assembler into the engine's blocks; output blocks wait in
 * pending until the device reports their tag, and finished blocks are announced through the port's
 * callback. mutex_ guards the port lists and the ports' state, and the device threads take it in
 * their reports. A device must therefore be destroyed with mutex_ free, and before the port it
 * reports to.
 */
#include "engine/mididriver/winmm/CWinMmDriver.h"

#include "engine/mididriver/CMidiInputAssembler.h"
#include "engine/mididriver/winmm/CWinMmInput.h"
#include "engine/mididriver/winmm/CWinMmOutput.h"
#include "engine/mididriver/winmm/WinMmDevices.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"

#include <algorithm>
#include <deque>

namespace {

// Gone becomes MMSYSERR_NODRIVER, the code SendShort also returns for a lost device. Failed, and
// any value outside the list, ends as MMSYSERR_ERROR.
MMRESULT ResultOf(WinMmResult result)
{
    switch (result) {
    case WinMmResult::Ok:
        return MMSYSERR_NOERROR;
    case WinMmResult::BadDevice:
        return MMSYSERR_BADDEVICEID;
    case WinMmResult::Allocated:
        return MMSYSERR_ALLOCATED;
    case WinMmResult::Gone:
        return MMSYSERR_NODRIVER;
    case WinMmResult::NoMemory:
        return MMSYSERR_NOMEM;
    case WinMmResult::Failed:
        break;
    }
    return MMSYSERR_ERROR;
}

// The port's address travels as the first parameter and tells the receiver which port is meant.
// Without a dispatcher the event is dropped.
void PostTo(const MidiCallback& callback, MidiPort* port, unsigned message, std::intptr_t lParam)
{
    if (callback.dispatcher)
        callback.dispatcher->Post(callback.target, message, reinterpret_cast<std::uintptr_t>(port), lParam);
}

}  // namespace

// One open input, standing between two sides: the device calls it without the lock and is passed
// on to the owner, which takes mutex_; the assembler calls it back while that lock is held, so
// those two handlers must not lock again.
struct CWinMmDriver::InPort final : MidiPort, CMidiInputAssembler::Sink, CWinMmInput::Receiver {
    InPort(CWinMmDriver& backend, MidiCallback cb, unsigned id)
        : MidiPort(&backend), owner(backend), callback(cb), deviceId(id), assembler(*this)
    {
    }

    // The assembler's events, with mutex_ held.
    void OnShortMessage(std::uint32_t packed) override { PostTo(callback, this, MM_MIM_DATA, packed); }
    void OnBlockDone(MidiHeader* header) override { PostTo(callback, this, MM_MIM_LONGDATA, HeaderParam(header)); }
    // The device's, on its thread.
    void OnInputShort(std::uint32_t packed) override { owner.InputShort(*this, packed); }
    void OnInputBytes(const std::uint8_t* bytes, std::size_t count) override { owner.InputBytes(*this, bytes, count); }
    void OnInputError() override { owner.InputError(*this); }
    void OnInputGone() override { owner.InputGone(*this); }

    CWinMmDriver& owner;
    const MidiCallback callback;
    const unsigned deviceId;
    CMidiInputAssembler assembler;
    bool started = false;
    bool closing = false;      // the device is being closed: what it still hands on is dropped
    std::uint64_t errors = 0;  // messages the device reported as bad
    // Declared last and so destroyed first, while the assembler and the flags its thread may still
    // reach exist.
    std::unique_ptr<CWinMmInput> device;
};

// One open output. Reports from the device carry a tag instead of a header, because the engine may
// send the same header again: a late report for the first sending then cannot be taken for the
// second.
struct CWinMmDriver::OutPort final : MidiPort, CWinMmOutput::Listener {
    struct Pending {
        std::uint64_t tag;
        MidiHeader* header;
    };

    OutPort(CWinMmDriver& backend, MidiCallback cb, unsigned id)
        : MidiPort(&backend), owner(backend), callback(cb), deviceId(id)
    {
    }

    void OnOutputDone(std::uint64_t tag) override { owner.OutputDone(*this, tag); }
    void OnOutputFailed(std::uint64_t tag, WinMmResult) override { owner.OutputFailed(*this, tag); }

    CWinMmDriver& owner;
    const MidiCallback callback;
    const unsigned deviceId;
    std::deque<Pending> pending;  // in the order they were sent
    // Raised before use, so the first block gets tag 1; it is not set back on a reset, which keeps
    // old and new tags apart.
    std::uint64_t lastTag = 0;
    bool closing = false;
    std::unique_ptr<CWinMmOutput> device;
};

CWinMmDriver::CWinMmDriver() = default;

CWinMmDriver::~CWinMmDriver()
{
    // The devices' threads take mutex_: they end with it free.
    std::vector<std::unique_ptr<CWinMmInput>> inputs;
    std::vector<std::unique_ptr<CWinMmOutput>> outputs;
    {
        std::lock_guard lock(mutex_);
        for (auto& port : inPorts_) {
            // Set under the lock, so that a report still waiting for mutex_ finds it and leaves
            // the port's blocks alone.
            port->closing = true;
            inputs.push_back(std::move(port->device));
        }
        for (auto& port : outPorts_) {
            port->closing = true;
            outputs.push_back(std::move(port->device));
        }
    }
    // The ports themselves are still in their lists here, so a last report from a device's thread
    // reaches a live object.
    inputs.clear();
    outputs.clear();
}

CWinMmDriver::Lock CWinMmDriver::LockPorts()
{
    return Lock(mutex_);
}

// ---------------------------------------------------------------------------------------------
// The device lists

unsigned CWinMmDriver::CountInputs()
{
    return winmmdevices::InputCount();
}

unsigned CWinMmDriver::CountOutputs()
{
    return winmmdevices::OutputCount();
}

MMRESULT CWinMmDriver::NameOfInput(unsigned deviceId, std::string& name)
{
    const std::optional<std::string> found = winmmdevices::InputName(deviceId);
    if (!found)
        return MMSYSERR_BADDEVICEID;
    name = *found;
    return MMSYSERR_NOERROR;
}

MMRESULT CWinMmDriver::NameOfOutput(unsigned deviceId, std::string& name)
{
    const std::optional<std::string> found = winmmdevices::OutputName(deviceId);
    if (!found)
        return MMSYSERR_BADDEVICEID;
    name = *found;
    return MMSYSERR_NOERROR;
}

// ---------------------------------------------------------------------------------------------
// Input

MMRESULT CWinMmDriver::OpenInput(unsigned deviceId, MidiCallback callback, MidiPort*& handle)
{
    // The id is an index into the current device list, so it must be below the count; with no
    // devices even 0 is refused.
    if (deviceId >= winmmdevices::InputCount())
        return MMSYSERR_BADDEVICEID;
    {
        std::lock_guard lock(mutex_);
        for (const auto& open : inPorts_)
            if (open->deviceId == deviceId)
                return MMSYSERR_ALLOCATED;
    }
    // The port comes first because the device needs it as its receiver. If opening fails, both
    // locals go and no list has changed.
    auto port = std::make_unique<InPort>(*this, callback, deviceId);
    // Without the lock: the device's thread may hand on bytes at once (not started: dropped).
    std::unique_ptr<CWinMmInput> device;
    const WinMmResult result = CWinMmInput::Open(deviceId, *port, device);
    if (result != WinMmResult::Ok)
        return ResultOf(result);
    std::lock_guard lock(mutex_);
    port->device = std::move(device);
    // Moving the unique_ptr into the list does not move the port, so the handle stays valid until
    // CloseInput erases it.
    handle = port.get();
    inPorts_.push_back(std::move(port));
    return MMSYSERR_NOERROR;
}

MMRESULT CWinMmDriver::StartInput(MidiPort& port)
{
    // Only a flag: the device is open already, and what it hands on is dropped until this is set.
    static_cast<InPort&>(port).started = true;
    return MMSYSERR_NOERROR;
}

void CWinMmDriver::StopInput(MidiPort& port)
{
    // The assembler keeps its blocks, a partly filled one too; ResetInput is the call that gives
    // them back.
    static_cast<InPort&>(port).started = false;
}

void CWinMmDriver::ResetInput(MidiPort& port)
{
    auto& in = static_cast<InPort&>(port);
    in.started = false;
    in.assembler.Reset();
}

// Called with the lock held, and returns with it held, but lets go of it in between, so other port
// state may have changed by then. The port is destroyed here, and the handle must not be used
// afterwards.
void CWinMmDriver::CloseInput(Lock& lock, MidiPort& port)
{
    auto& in = static_cast<InPort&>(port);
    in.closing = true;
    std::unique_ptr<CWinMmInput> device = std::move(in.device);
    // The device's thread may be waiting for mutex_ in InputShort or InputBytes; ending the device
    // with the lock held could wait for it for ever.
    lock.unlock();
    device.reset();
    lock.lock();
    // Only now, with the device ended, does nothing on its thread refer to the port any more.
    std::erase_if(inPorts_, [&in](const std::unique_ptr<InPort>& open) { return open.get() == &in; });
}

MMRESULT CWinMmDriver::AddInputBlock(MidiPort& port, MidiHeader* header)
{
    static_cast<InPort&>(port).assembler.AddBlock(header);
    return MMSYSERR_NOERROR;
}

bool CWinMmDriver::HoldsBlocks(const MidiPort& port)
{
    // A MidiPort does not show its direction here, so the address is looked up among the inputs.
    // What is not found there is cast to an output: the port must be an open one of this driver.
    for (const auto& in : inPorts_)
        if (in.get() == &port)
            return in->assembler.HasBlocks();
    return !static_cast<const OutPort&>(port).pending.empty();
}

std::uint64_t CWinMmDriver::LostInput(const MidiPort& port)
{
    const auto& in = static_cast<const InPort&>(port);
    return in.assembler.DroppedSysExBytes();
}

std::uint64_t CWinMmDriver::DeviceErrors(const MidiPort& port)
{
    return static_cast<const InPort&>(port).errors;
}

bool CWinMmDriver::SysExProgress(const MidiPort& port, std::uint64_t& bytesSeen, bool& inMessage)
{
    const auto& in = static_cast<const InPort&>(port);
    bytesSeen = in.assembler.SysExBytesSeen();
    inMessage = in.assembler.InSysEx();
    return true;
}

void CWinMmDriver::InputShort(InPort& port, std::uint32_t packed)
{
    // Taken on the device's thread. Data that comes before the start, after a stop, or while the
    // port closes is dropped without being counted.
    std::lock_guard lock(mutex_);
    if (!port.started || port.gone || port.closing)
        return;
    const midibytes::ShortMessage message = midibytes::UnpackShort(packed);
    // Short messages are unpacked into bytes again, so that they and SysEx data pass through the
    // one assembler in the order they came.
    if (message.size > 0)
        port.assembler.Feed(message.bytes, message.size);
}

void CWinMmDriver::InputBytes(InPort& port, const std::uint8_t* bytes, std::size_t count)
{
    std::lock_guard lock(mutex_);
    if (!port.started || port.gone || port.closing)
        return;
    port.assembler.Feed(bytes, count);
}

void CWinMmDriver::InputError(InPort& port)
{
    std::lock_guard lock(mutex_);
    // Counted whether or not the input is started.
    ++port.errors;
}

void CWinMmDriver::InputGone(InPort& port)
{
    std::lock_guard lock(mutex_);
    // A second report, or one during closing, must not reset the assembler again.
    if (port.gone || port.closing)
        return;
    port.gone = true;
    port.started = false;
    port.assembler.Reset();  // every block back, the one being filled with its bytes so far
}

// ---------------------------------------------------------------------------------------------
// Output

MMRESULT CWinMmDriver::OpenOutput(unsigned deviceId, MidiCallback callback, MidiPort*& handle)
{
    if (deviceId >= winmmdevices::OutputCount())
        return MMSYSERR_BADDEVICEID;
    {
        std::lock_guard lock(mutex_);
        for (const auto& open : outPorts_)
            if (open->deviceId == deviceId)
                return MMSYSERR_ALLOCATED;
    }
    // Same order as for an input: the port first, as the device's listener, then the device
    // without the lock, then the entry in the list.
    auto port = std::make_unique<OutPort>(*this, callback, deviceId);
    std::unique_ptr<CWinMmOutput> device;
    const WinMmResult result = CWinMmOutput::Open(deviceId, *port, device);
    if (result != WinMmResult::Ok)
        return ResultOf(result);
    std::lock_guard lock(mutex_);
    port->device = std::move(device);
    handle = port.get();
    outPorts_.push_back(std::move(port));
    return MMSYSERR_NOERROR;
}

// Needs mutex_ held. Hands each pending block back as done, oldest first, sent or not; a reset and
// a lost device both end here.
void CWinMmDriver::GiveBackAll(OutPort& port)
{
    for (const OutPort::Pending& block : port.pending) {
        // The flags change before the post, so a receiver of the message finds the header marked
        // done and out of the queue.
        block.header->dwFlags = (block.header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        PostTo(port.callback, &port, MM_MOM_DONE, reinterpret_cast<std::intptr_t>(block.header));
    }
    // With the list empty, later reports for these tags find nothing, and no block is given back
    // twice.
    port.pending.clear();
}

MMRESULT CWinMmDriver::SendLong(MidiPort& handle, MidiHeader* header)
{
    auto& port = static_cast<OutPort&>(handle);
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    if (header->dwBufferLength == 0) {
        // Nothing to send, and WinMM takes no empty block: done at once.
        header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        PostTo(port.callback, &port, MM_MOM_DONE, HeaderParam(header));
        return MMSYSERR_NOERROR;
    }
    const std::uint64_t tag = ++port.lastTag;
    // Listed before the device learns the tag, so OutputDone finds the block however soon it is
    // done.
    port.pending.push_back({tag, header});
    port.device->Queue(tag, header->lpData, header->dwBufferLength);
    return MMSYSERR_NOERROR;
}

MMRESULT CWinMmDriver::SendShort(Lock& lock, MidiPort& handle, const midibytes::ShortMessage& message)
{
    auto& port = static_cast<OutPort&>(handle);
    // The status goes in the lowest byte, the layout midiOutShortMsg takes: 90 3C 64 becomes
    // 0x00643C90.
    const std::uint32_t packed =
        message.bytes[0] | (std::uint32_t{message.bytes[1]} << 8) | (std::uint32_t{message.bytes[2]} << 16);
    // The engine's calls are serialised, so the port and its device outlive this call; the
    // device's thread does not wait for the send.
    CWinMmOutput& device = *port.device;
    // Sent with the lock free, so the device threads can go on reporting meanwhile. After a
    // success it stays released, after a failure it is held again: a caller must not count on
    // either without asking the lock.
    lock.unlock();
    const WinMmResult result = device.SendShort(packed);
    if (result == WinMmResult::Ok)
        return MMSYSERR_NOERROR;
    lock.lock();
    if (result != WinMmResult::Gone)
        return MMSYSERR_ERROR;
    // OutputFailed may have marked the port as gone while the lock was free; its blocks are then
    // back already.
    if (!port.gone) {
        port.gone = true;
        GiveBackAll(port);
    }
    return MMSYSERR_NODRIVER;
}

void CWinMmDriver::ResetOutput(Lock&, MidiPort& handle)
{
    auto& port = static_cast<OutPort&>(handle);
    // The blocks go back before the device is reset, so whatever it still reports about them meets
    // an empty list.
    GiveBackAll(port);
    port.device->Reset();
}

void CWinMmDriver::CloseOutput(Lock& lock, MidiPort& handle)
{
    auto& port = static_cast<OutPort&>(handle);
    // From here OutputDone and OutputFailed return at once, so blocks still pending are not
    // announced by this close.
    port.closing = true;
    std::unique_ptr<CWinMmOutput> device = std::move(port.device);
    // As in CloseInput, the device ends with the lock free, because its reports take mutex_, and
    // the port is erased after it.
    lock.unlock();
    device.reset();
    lock.lock();
    std::erase_if(outPorts_, [&port](const std::unique_ptr<OutPort>& open) { return open.get() == &port; });
}

void CWinMmDriver::OutputDone(OutPort& port, std::uint64_t tag)
{
    std::lock_guard lock(mutex_);
    if (port.closing)
        return;
    // Searched by tag, not taken from the front. If a reset gave back tags 1 to 3, a late report
    // for 2 finds nothing, even when tag 4 is pending by now.
    const auto it = std::find_if(port.pending.begin(), port.pending.end(),
                                 [tag](const OutPort::Pending& block) { return block.tag == tag; });
    if (it == port.pending.end())
        return;  // given back already
    // Read before the erase, which makes the iterator invalid.
    MidiHeader* header = it->header;
    port.pending.erase(it);
    header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
    PostTo(port.callback, &port, MM_MOM_DONE, HeaderParam(header));
}

void CWinMmDriver::OutputFailed(OutPort& port, std::uint64_t tag)
{
    std::lock_guard lock(mutex_);
    if (port.closing || port.gone)
        return;
    // A failure of a block that a reset has already given back says nothing about the data sent
    // since, so it does not end the port.
    const bool pending = std::any_of(port.pending.begin(), port.pending.end(),
                                     [tag](const OutPort::Pending& block) { return block.tag == tag; });
    if (!pending)
        return;
    // A block that did not go out would leave a hole in the data: the transfer ends here.
    port.gone = true;
    // Gives back the failed block and those queued behind it, so the engine is not left waiting
    // for any of them.
    GiveBackAll(port);
}
