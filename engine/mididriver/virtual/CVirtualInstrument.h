// The synthesizer behind the virtual backend's ports: it keeps a bank of eight dump messages,
// answers bank, message and identity requests, and takes dumps sent to it into its bank, so
// that receiving and sending run end to end without hardware.
#pragma once

#include "engine/mididriver/CSysExCollector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CVirtualInstrument {
public:
    static constexpr std::uint8_t kManufacturerId = 0x7D;  // reserved for non-commercial use
    static constexpr std::uint8_t kDeviceId = 0x10;
    static constexpr std::uint8_t kRequestCommand = 0x11;
    static constexpr std::uint8_t kDumpCommand = 0x12;
    static constexpr std::size_t kMessageCount = 8;
    static constexpr std::size_t kDataLength = 256;
    // F0 7D 10 12 <n> <data> <checksum> F7
    static constexpr std::size_t kMessageLength = kDataLength + 7;
    static constexpr std::size_t kBankLength = kMessageCount * kMessageLength;

    using Data = std::array<std::uint8_t, kDataLength>;
    // Takes an answer to play into the input at bytesPerSecond (0: unpaced).
    using Reply = std::function<void(std::vector<std::uint8_t> bytes, double bytesPerSecond)>;

    // Answers go to reply at bytesPerSecond (0: unpaced).
    CVirtualInstrument(Reply reply, double bytesPerSecond);

    // Bytes as they reach the instrument; a message may be cut anywhere between calls.
    // Not thread-safe: the driver calls every member under its own lock.
    void Receive(const std::uint8_t* bytes, std::size_t count);
    // Forgets a message in progress.
    void ResetParser();

    // The pace of the answers in bytes a second; 0 sends them unpaced.
    void SetPace(double bytesPerSecond) { pace_ = bytesPerSecond; }
    double Pace() const { return pace_; }

    // The bank as its eight dump messages, message 0 first.
    std::vector<std::uint8_t> Bank() const;
    // Takes bytes holding the eight valid dump messages 0..7 in order; false (the bank kept)
    // otherwise.
    bool SetBank(const std::vector<std::uint8_t>& bank);

    static std::vector<std::uint8_t> DemoBank();
    static std::uint8_t Checksum(std::uint8_t number, const Data& data);
    static std::vector<std::uint8_t> DumpMessage(std::uint8_t number, const Data& data);

private:
    void Handle(const std::vector<std::uint8_t>& message);
    // The number and data of a well-formed dump with a correct checksum.
    static bool ParseDump(const std::uint8_t* message, std::size_t length, std::uint8_t& number, Data& data);

    Reply reply_;
    double pace_;
    std::array<Data, kMessageCount> bank_{};

    CSysExCollector messages_;  // of at most kMessageLength bytes: no longer message is answered
};
