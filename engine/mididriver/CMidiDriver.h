// The MIDI driver interface: ports, blocks, short and long messages. One implementation per
// backend (ALSA, JACK, the virtual instrument) and one that puts their port lists together.
//
// Threading: every call is made by the engine, from the UI thread or the sender thread, one at a
// time (the engine serialises them). Events go to the port's callback target through the
// dispatcher, so they reach it on the UI thread, one at a time, in the order they were raised;
// a backend's own threads never call into the engine.
//
// After a reset, every block the port held is given back (MM_MIM_LONGDATA or MM_MOM_DONE) before
// the reset returns; once given back, a block is never touched by the driver again.
#pragma once

#include "engine/mididriver/MidiHeader.h"

#include <cstdint>
#include <string>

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
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MIDIERR_UNPREPARED = 64;
constexpr MMRESULT MIDIERR_STILLPLAYING = 65;
constexpr MMRESULT MIDIERR_NOTREADY = 67;

// An open port. Made by a backend's open, destroyed by its close.
struct MidiPort {
    explicit MidiPort(CMidiDriver* owner) : driver(owner) {}
    virtual ~MidiPort() = default;
    CMidiDriver* const driver;  // the backend that made the port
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
    virtual unsigned InGetNumDevs() = 0;
    virtual unsigned OutGetNumDevs() = 0;
    virtual MMRESULT InGetDevName(unsigned deviceId, std::string& name) = 0;
    virtual MMRESULT OutGetDevName(unsigned deviceId, std::string& name) = 0;

    virtual MMRESULT InOpen(HMIDIIN* handle, unsigned deviceId, MidiCallback callback) = 0;
    virtual MMRESULT InStart(HMIDIIN handle) = 0;
    virtual MMRESULT InStop(HMIDIIN handle) = 0;
    // Gives back every queued block, with the bytes recorded so far, and stops input.
    virtual MMRESULT InReset(HMIDIIN handle) = 0;
    virtual MMRESULT InClose(HMIDIIN handle) = 0;
    virtual MMRESULT InPrepareHeader(HMIDIIN handle, MidiHeader* header);
    virtual MMRESULT InAddBuffer(HMIDIIN handle, MidiHeader* header) = 0;
    virtual MMRESULT InUnprepareHeader(HMIDIIN handle, MidiHeader* header);

    virtual MMRESULT OutOpen(HMIDIOUT* handle, unsigned deviceId, MidiCallback callback) = 0;
    // Gives back every pending block; what had not gone out yet is not sent.
    virtual MMRESULT OutReset(HMIDIOUT handle) = 0;
    virtual MMRESULT OutClose(HMIDIOUT handle) = 0;
    virtual MMRESULT OutPrepareHeader(HMIDIOUT handle, MidiHeader* header);
    // Sends the block's dwBufferLength raw bytes, which may be any piece of a byte stream.
    virtual MMRESULT OutLongMsg(HMIDIOUT handle, MidiHeader* header) = 0;
    virtual MMRESULT OutUnprepareHeader(HMIDIOUT handle, MidiHeader* header);
    // packed = status + data1 * 256 + data2 * 65536.
    virtual MMRESULT OutShortMsg(HMIDIOUT handle, std::uint32_t packed) = 0;

    // Any thread. How often input was lost at the port since it was opened: SysEx bytes that
    // found no block queued, or events the system dropped for want of room. 0 when not known.
    virtual std::uint64_t InLostCount(HMIDIIN handle);
    // Any thread. The SysEx bytes the port has taken since it was opened (into blocks or lost),
    // and whether a SysEx is in progress, so far as the bytes handed on tell. False when the
    // backend cannot tell; the engine then judges by the blocks it gets back.
    virtual bool InSysExProgress(HMIDIIN handle, std::uint64_t& bytesSeen, bool& inMessage);

protected:
    // The common header rules: prepare marks the block, unprepare refuses a block still queued.
    static MMRESULT PrepareHeader(MidiHeader* header);
    static MMRESULT UnprepareHeader(MidiHeader* header);
};
