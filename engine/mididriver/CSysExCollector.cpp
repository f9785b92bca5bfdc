/*
 * Sorts each byte through sysEx_ and gathers message_ from it, both carried over between calls of
 * Feed, so a message may span several of them.
 */
#include "engine/mididriver/CSysExCollector.h"

CSysExCollector::CSysExCollector(std::size_t longest) : longest_(longest)
{
    message_.reserve(longest_);
}

void CSysExCollector::Feed(const std::uint8_t* bytes, std::size_t count, const Complete& complete)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (sysEx_.Feed(byte)) {
        case CSysExTracker::Step::Start:
            tooLong_ = false;
            message_.assign(1, byte);
            break;
        case CSysExTracker::Step::Inside:
            if (tooLong_)
                break;
            // One place is kept for the F7: with longest_ at 4, F0 and two data bytes are stored,
            // and a third data byte drops the message, whose rest is then skipped until the next
            // F0.
            if (message_.size() + 1 >= longest_) {
                tooLong_ = true;
                message_.clear();
            } else {
                message_.push_back(byte);
            }
            break;
        case CSysExTracker::Step::End:
            if (!tooLong_) {
                message_.push_back(byte);
                complete(message_);
            }
            message_.clear();
            break;
        case CSysExTracker::Step::Cut:
            message_.clear();
            break;
        case CSysExTracker::Step::Outside:
        case CSysExTracker::Step::RealTime:
            break;
        }
    }
}

void CSysExCollector::Reset()
{
    sysEx_.Reset();
    tooLong_ = false;
    message_.clear();
}
