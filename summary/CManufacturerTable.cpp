// Source of the IDs: the MIDI Manufacturers Association's published list of System Exclusive
// manufacturer ID numbers (its one-byte American, European and Japanese groups, the three-byte
// extended IDs, and the IDs it reserves for non-commercial and universal messages).
#include "summary/CManufacturerTable.h"

#include <algorithm>
#include <iterator>

namespace {

// The names are views of string literals, so a view that Name hands out stays valid for the whole
// run.
struct OneByte {
    std::uint8_t id;
    std::string_view name;
};

// The leading 00 is not stored: Name tests it before it searches here, so an entry holds the
// second and third bytes alone.
struct ThreeByte {
    std::uint8_t second;
    std::uint8_t third;
    std::string_view name;
};

// In ID order: looked up by binary search.
constexpr OneByte kOneByte[] = {
    {0x01, "Sequential Circuits"},
    {0x02, "IDP"},
    {0x03, "Octave-Plateau"},
    {0x04, "Moog"},
    {0x05, "Passport Designs"},
    {0x06, "Lexicon"},
    {0x07, "Kurzweil"},
    {0x08, "Fender"},
    {0x09, "Gulbransen"},
    {0x0A, "AKG Acoustics"},
    {0x0B, "Voyce Music"},
    {0x0C, "Waveframe"},
    {0x0D, "ADA"},
    {0x0E, "Garfield Electronics"},
    {0x0F, "Ensoniq"},
    {0x10, "Oberheim"},
    {0x11, "Apple"},
    {0x12, "Grey Matter Response"},
    {0x13, "Digidesign"},
    {0x14, "Palm Tree Instruments"},
    {0x15, "JLCooper Electronics"},
    {0x16, "Lowrey"},
    {0x17, "Adams-Smith"},
    {0x18, "E-mu"},
    {0x19, "Harmony Systems"},
    {0x1A, "ART"},
    {0x1B, "Baldwin"},
    {0x1C, "Eventide"},
    {0x1D, "Inventronics"},
    {0x1F, "Clarity"},
    {0x21, "SIEL"},
    {0x22, "Synthaxe"},
    {0x24, "Hohner"},
    {0x25, "Twister"},
    {0x26, "Solton"},
    {0x27, "Jellinghaus"},
    {0x28, "Southworth Music Systems"},
    {0x29, "PPG"},
    {0x2A, "JEN"},
    {0x2B, "Solid State Logic"},
    {0x2C, "Audio Veritrieb"},
    {0x2F, "Elka"},
    {0x30, "Dynacord"},
    {0x33, "Clavia"},
    {0x39, "Soundcraft"},
    {0x3E, "Waldorf"},
    {0x40, "Kawai"},
    {0x41, "Roland"},
    {0x42, "Korg"},
    {0x43, "Yamaha"},
    {0x44, "Casio"},
    {0x47, "Akai"},
    {0x4C, "Sony"},
    {0x4E, "Teac"},
    {0x51, "Fostex"},
    {0x52, "Zoom"},
    {0x7D, "non-commercial"},
    {0x7E, "universal non-real-time"},
    {0x7F, "universal real-time"},
};

// The IDs 00 xx xx, in ID order.
constexpr ThreeByte kThreeByte[] = {
    {0x00, 0x0E, "Alesis"},
    {0x20, 0x29, "Focusrite/Novation"},
    {0x20, 0x32, "Behringer"},
    {0x20, 0x33, "Access Music"},
    {0x20, 0x3C, "Elektron"},
    {0x20, 0x6B, "Arturia"},
    {0x21, 0x09, "Native Instruments"},
};

// Puts the second byte above the third, so comparing two keys compares the pairs in table order:
// 20 33 becomes 0x2033, after 20 32 and before 20 3C. A new row must keep these keys ascending, or
// the binary search can miss entries.
unsigned Key(std::uint8_t second, std::uint8_t third)
{
    return (unsigned{second} << 8) | third;
}

// Takes the low four bits alone, so IdText can pass a whole byte: for 43, the byte shifted right
// by 4 gives '4' and the byte itself gives '3'.
char Digit(unsigned value)
{
    return "0123456789ABCDEF"[value & 0x0F];
}

}  // namespace

std::string_view CManufacturerTable::Name(const Id& id)
{
    if (id.size() == 1) {
        // The search stops at the first entry not below the ID, which need not be the ID itself:
        // 1E is not listed and stops at 1F, and 80 runs to the end. Hence both tests before the
        // name is taken.
        const auto* found = std::lower_bound(std::begin(kOneByte), std::end(kOneByte), id[0],
                                             [](const OneByte& entry, std::uint8_t key) { return entry.id < key; });
        return found != std::end(kOneByte) && found->id == id[0] ? found->name : std::string_view();
    }
    // An ID of three bytes that does not begin with 00 falls through to the empty name.
    if (id.size() == 3 && id[0] == 0x00) {
        const unsigned key = Key(id[1], id[2]);
        const auto* found = std::lower_bound(
            std::begin(kThreeByte), std::end(kThreeByte), key,
            [](const ThreeByte& entry, unsigned wanted) { return Key(entry.second, entry.third) < wanted; });
        return found != std::end(kThreeByte) && Key(found->second, found->third) == key ? found->name
                                                                                        : std::string_view();
    }
    return {};
}

std::string CManufacturerTable::IdText(const Id& id)
{
    std::string text;
    for (const std::uint8_t byte : id) {
        // The blank goes before each byte but the first, so none trails.
        if (!text.empty())
            text += ' ';
        text += Digit(byte >> 4);
        text += Digit(byte);
    }
    return text;
}
