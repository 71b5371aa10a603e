#pragma once

#include <optional>
#include <string>
#include <vector>

namespace modcfg {

constexpr int kCtcssCount = 39;
constexpr int kDcsCount = 166;
constexpr int kDcsBase = 39; // ToneCode of DCS position 0

// A tone as the module's lists hold it: a CTCSS list position (0 is no
// tone, 1..38 the tones) or a DCS list position (0..165, dcsItems order:
// "023I".."754I", "023N".."754N"). A ToneCode value gives any CTCSS position
// not above 38, negative included, and any DCS position from 0 up.
struct Tone {
    bool dcs = false;
    int position = 0;
    bool operator==(const Tone& o) const { return dcs == o.dcs && position == o.position; }
    bool operator!=(const Tone& o) const { return !(*this == o); }

    // Within the lists: CTCSS 0..38, DCS 0..165.
    bool valid() const;
    // A CTCSS tone's frequency in tenths of a hertz; nothing for no tone,
    // a DCS code or a position off the list.
    std::optional<int> tenthsOfHertz() const;
    // A DCS tone's list text ("031N"); nothing for CTCSS or a position off the list.
    std::optional<std::string> dcsCode() const;
};

Tone interpretToneCode(int value);

// Writes the code for a list position: CTCSS p gives p, DCS p gives p + 39;
// in decimal, "0" put in front until the text has three characters.
std::string writeToneCode(const Tone& choice);
std::string formatToneCode(int value);

// The tone of CTCSS position p (1..38) in tenths of a hertz is element
// p - 1: the standard 38-tone table, 67.0 to 250.3 Hz. Position 0 is no tone.
const std::vector<int>& ctcssTenthsOfHertz();

// List texts shared with the window, in list order.
const std::vector<std::string>& txCtcssItems();   // "0 " .. "37 ", "38"
const std::vector<std::string>& rxCtcssItems();   // "0 " .. "38 "
const std::vector<std::string>& dcsItems();       // "023I" .. "754I", "023N" .. "754N"
const std::vector<std::string>& squelchItems();   // "0" .. "8"
const std::vector<std::string>& volumeItems();    // "0" .. "4"
const std::vector<std::string>& bandwidthItems(); // "12.5k", "25k"
const std::vector<std::string>& portItems();      // "COM1".."COM19", "Com20".."Com30"

} // namespace modcfg
