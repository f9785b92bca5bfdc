// A small Standard MIDI File for the window's sends: format 0, a note, then a message in an F0
// packet and its F7 continuation (ticks 0 and 10), then a message of its own at tick 20.
#pragma once

#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> PacketSong()
{
    return {'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,    0,    96,   'M',  'T',
            'r',  'k',  0,    0,    0,    24,   0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x03, 0x7D, 0x01, 0x02,
            0x0A, 0xF7, 0x02, 0x03, 0xF7, 0x0A, 0xF0, 0x02, 0x7D, 0xF7, 0x00, 0xFF, 0x2F, 0x00};
}

// What a send of PacketSong gives the instrument: its two messages, packets joined.
inline std::vector<std::uint8_t> PacketSongSysEx()
{
    return {0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7, 0xF0, 0x7D, 0xF7};
}
