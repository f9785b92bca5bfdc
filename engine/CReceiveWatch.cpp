/*
 * Decides when a watched receive has ended, by comparing the input's SysEx byte count from one
 * tick to the next. Start takes the count and the time that Judge compares with, NoteBlock adds
 * what the returned blocks show, and Judge weighs both against the limits. Start resets all this
 * before the ticker runs, so that no tick meets values of an earlier receive.
 */
#include "engine/CReceiveWatch.h"

#include <utility>

void CReceiveWatch::Start(const ReceiveEnding& ending, std::uint64_t sysExSeen, std::function<void()> post)
{
    ending_ = ending;
    if (!Watches(ending_))
        return;
    start_ = lastInput_ = std::chrono::steady_clock::now();
    sysExSeen_ = sysExSeen;
    answered_ = completeMessage_ = lastBlockFull_ = false;
    tickPending_ = false;
    ticker_.Start(kPeriod, [this, post = std::move(post)] {
        if (!tickPending_.exchange(true))
            post();
    });
}

void CReceiveWatch::Stop()
{
    ticker_.Stop();
    ending_ = ReceiveEnding{};
}

void CReceiveWatch::NoteBlock(bool endsMessage, bool full)
{
    completeMessage_ = completeMessage_ || endsMessage;
    lastBlockFull_ = !endsMessage && full;
}

CReceiveWatch::Verdict CReceiveWatch::Judge(std::chrono::steady_clock::time_point now, std::uint64_t seen,
                                            bool inMessage)
{
    if (seen != sysExSeen_) {
        sysExSeen_ = seen;
        lastInput_ = now;
        answered_ = true;
    }
    Verdict verdict;
    // Each limit holds from its exact value on: with noAnswer at 2000 ms, a tick at 1990 ms passes
    // and the one at 2040 ms ends the receive.
    if (!answered_ && ending_.noAnswer.count() > 0 && now - start_ >= ending_.noAnswer) {
        verdict.end = ReceiveEnd::NoAnswer;
        verdict.requestName = ending_.requestName;
        verdict.waited = ending_.noAnswer;
    } else if (ending_.quiet.count() > 0 && completeMessage_ && !inMessage && now - lastInput_ >= ending_.quiet) {
        verdict.end = ReceiveEnd::Quiet;
    } else if (ending_.stalled.count() > 0 && answered_ && (inMessage || !completeMessage_) &&
               now - lastInput_ >= ending_.stalled) {
        verdict.end = ReceiveEnd::Stalled;
        verdict.waited = ending_.stalled;
    }
    return verdict;
}
