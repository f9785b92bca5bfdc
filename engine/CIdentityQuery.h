// Asks the instruments behind an output who they are: sends the universal identity request
// (F0 7E 7F 06 01 F7) and collects, from an input, every identity reply (F0 7E dev 06 02 ...
// F7) that arrives within a bound. Channel messages, real-time bytes and any other SysEx that
// arrive meanwhile are read past and not kept.
//
// It opens the two ports itself, for the query alone, and closes them when it ends: the engine
// must not hold them meanwhile (a backend opens a device once).
//
// Threading: made, used and destroyed on the UI thread. The driver's events reach it through the
// dispatcher; its timer thread only posts the end of the wait. Nothing here blocks: the wait runs
// while the UI thread goes on pumping.
#pragma once

#include "engine/mididriver/CMidiDriver.h"
#include "engine/mididriver/CSysExCollector.h"
#include "engine/platform/CMessageTarget.h"
#include "engine/platform/CTicker.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDispatcher;

class CIdentityQuery final : public CMessageTarget {
public:
    // How long the replies are waited for after the request has been handed to the output.
    static constexpr std::chrono::milliseconds kWait{2000};
    static constexpr std::array<std::uint8_t, 6> kRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    // A reply longer than this is no identity reply (the longest, with a 3-byte ID, has 17).
    static constexpr std::size_t kLongestReply = 64;
    // Replies kept at most; more in one wait are counted in Outcome::dropped.
    static constexpr std::size_t kMostReplies = 128;

    struct Outcome {
        // The identity replies, each F0 to F7, in the order they arrived.
        std::vector<std::vector<std::uint8_t>> replies;
        std::size_t dropped = 0;  // replies beyond kMostReplies
        // A failure after the start (the input or output that went away); empty when none.
        std::string error;
    };
    // Called on the UI thread once the wait has ended, never after Cancel or destruction.
    using Done = std::function<void(Outcome)>;

    // driver and dispatcher outlive the query.
    CIdentityQuery(CMidiDriver& driver, CDispatcher& dispatcher);
    // Cancels a query that runs.
    ~CIdentityQuery() override;
    CIdentityQuery(const CIdentityQuery&) = delete;
    CIdentityQuery& operator=(const CIdentityQuery&) = delete;

    // Opens inputDevice and outputDevice, sends the request and waits for wait; done then gets
    // what arrived. Empty on success; else what failed, naming the port, with both ports closed
    // again and done never called. A query that runs is cancelled first.
    std::string Start(unsigned inputDevice, unsigned outputDevice, std::chrono::milliseconds wait, Done done);
    // Ends the wait at once and closes the ports; done is not called.
    void Cancel();
    bool Running() const { return running_; }

    // The driver's events and the end of the wait, on the UI thread.
    std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    static constexpr std::size_t kBlocks = 4;
    static constexpr std::size_t kBlockSize = 1024;
    struct Block {
        MidiHeader header;
        std::array<std::uint8_t, kBlockSize> data{};
    };

    void Take(const std::uint8_t* bytes, std::size_t count);
    void Finish();
    // Gives every block back, closes both ports and forgets what is queued for this query.
    void Close();

    CMidiDriver& driver_;
    CDispatcher& dispatcher_;
    CTicker timer_;
    std::atomic<bool> endPosted_{false};  // the timer thread posts the end once
    bool running_ = false;
    HMIDIIN in_ = nullptr;
    HMIDIOUT out_ = nullptr;
    std::array<Block, kBlocks> blocks_{};
    bool blocksPrepared_ = false;
    MidiHeader request_{};
    std::array<std::uint8_t, kRequest.size()> requestBytes_{};
    CSysExCollector messages_;
    std::string inputText_;  // "the MIDI input 'name'", for a failure during the wait
    Outcome outcome_;
    Done done_;
};
