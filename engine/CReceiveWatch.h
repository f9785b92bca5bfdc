// The watch of a receive that may end by itself: what the receive has seen of its input, and
// the judgement, at each of its ticks, of whether the receive has ended (ReceiveEnding).
//
// Threading: the ticker's thread only posts a tick, one at a time, and touches nothing else
// here. Everything else is called by the engine with its lock held: Start, Stop and Judge on
// the UI thread, NoteBlock wherever the engine keeps an input block (the UI thread).
// Every thread of the program, who starts and ends it, and how it talks to the UI thread:
// docs/threads.md.
#pragma once

#include "engine/platform/CTicker.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// How a receive may end by itself; a zero duration is off, and with both off a receive runs
// until Stop, as it always did.
struct ReceiveEnding {
    // Ends as Stop does once no SysEx byte has arrived for this long after a complete message;
    // never while a message is in progress.
    std::chrono::milliseconds quiet{0};
    // Ends when no SysEx byte at all has arrived this long after the start; the file is then
    // left as it was.
    std::chrono::milliseconds noAnswer{0};
    // Named in the message of a request without an answer; empty for a receive without request.
    std::string requestName;
    // Ends as Stop does, and says so, once no SysEx byte has arrived for this long while a
    // message is in progress or before any message is complete (a cable pulled in the middle of
    // a dump, an instrument that never ends its message), where quiet would wait for ever.
    std::chrono::milliseconds stalled{0};
};

// How the last receive ended.
enum class ReceiveEnd { Running, Stopped, Quiet, NoAnswer, Stalled };

class CReceiveWatch {
public:
    // How often a watched receive looks at its input.
    static constexpr std::chrono::milliseconds kPeriod{50};

    // What a tick found: Running while the receive goes on; the request named and the time
    // waited for the messages of NoAnswer and Stalled.
    struct Verdict {
        ReceiveEnd end = ReceiveEnd::Running;
        std::string requestName;
        std::chrono::milliseconds waited{0};
    };

    // Whether a receive with this ending is watched at all.
    static bool Watches(const ReceiveEnding& ending)
    {
        return ending.quiet.count() > 0 || ending.noAnswer.count() > 0 || ending.stalled.count() > 0;
    }
    // A receive's start: the blocks seen so far are forgotten, and with any ending on the ticker
    // starts; sysExSeen is the input's count of SysEx bytes now. post is called on the ticker's
    // thread, once for each tick that TickArrived has not yet answered.
    void Start(const ReceiveEnding& ending, std::uint64_t sysExSeen, std::function<void()> post);
    // Stops the ticker (its thread only posts, so it can be joined under the engine's lock) and
    // forgets the ending.
    void Stop();
    bool Running() const { return ticker_.Running(); }
    // The posted tick has arrived on the UI thread: the next one may be posted.
    void TickArrived() { tickPending_ = false; }

    // An input block came back with bytes: whether it ends with F7, whether it is full.
    void NoteBlock(bool endsMessage, bool full);
    // The last block came back full, in the middle of a message: what a message in progress is
    // judged by where the input has no count of its own.
    bool LastBlockFull() const { return lastBlockFull_; }

    // At a tick: seen is the input's count of SysEx bytes, inMessage whether a message is in
    // progress on it.
    Verdict Judge(std::chrono::steady_clock::time_point now, std::uint64_t seen, bool inMessage);

    // How the last receive ended; set by the engine.
    ReceiveEnd LastEnd() const { return lastEnd_; }
    void SetLastEnd(ReceiveEnd end) { lastEnd_ = end; }

private:
    ReceiveEnding ending_;
    ReceiveEnd lastEnd_ = ReceiveEnd::Stopped;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastInput_;  // the last tick that saw new SysEx bytes
    std::uint64_t sysExSeen_ = 0;                      // the port's count, or the bytes received where it has none
    bool answered_ = false;                            // a SysEx byte has arrived in this receive
    bool completeMessage_ = false;                     // a block has come back ending with F7
    bool lastBlockFull_ = false;                       // the last block came back full, in the middle of a message
    CTicker ticker_;
    std::atomic<bool> tickPending_{false};
};
