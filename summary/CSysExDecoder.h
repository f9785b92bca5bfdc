// Decodes one System Exclusive message from its bytes as they pass, in bounded memory: it keeps
// the message's first kKeptBytes, a running sum and XOR of all of it, its last two bytes, and
// the bytes of the patch names of the formats that carry them (read where they pass, so that a
// name beyond the kept bytes is read too).
#pragma once

#include "summary/SysExSummary.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSysExDecoder {
public:
    // The bytes of a message held to tell its format; a longer message is checked from its sum.
    static constexpr std::size_t kKeptBytes = 4096;

    // A new message begins: its F0 is the next byte taken.
    void Start();
    // The message's next byte (F0 first, F7 last, no real-time byte).
    void Take(std::uint8_t byte);
    // The bytes taken so far.
    std::size_t Length() const { return length_; }
    // The message whose F7 was the last byte taken, decoded; number and offset are left to the caller.
    SysExSummary::Message Finish() const;

private:
    enum class Names { None, Dx7Voice, Dx7Bank, Tuning };

    SysExSummary::ManufacturerId Manufacturer() const;
    void ChooseNames();
    void DecodeRoland(SysExSummary::Message& message) const;
    void DecodeVirtualInstrument(SysExSummary::Message& message) const;
    void DecodeYamaha(SysExSummary::Message& message) const;
    void DecodeUniversal(SysExSummary::Message& message) const;
    // The sum of the message's bytes from first to the one before the checksum.
    std::uint32_t CoveredSum(std::size_t first) const;
    std::vector<std::string> NameList(std::size_t length) const;

    std::vector<std::uint8_t> head_;
    std::size_t length_ = 0;
    std::uint32_t sum_ = 0;  // of all bytes, modulo 2^32, which 128 divides
    std::uint8_t xor_ = 0;   // of all bytes
    std::uint8_t last_ = 0;
    std::uint8_t previous_ = 0;
    Names names_ = Names::None;
    std::string nameBytes_;  // the names' bytes as they passed, one name after the other
};
