#pragma once

#include <string>
#include <vector>

namespace modcfg {

constexpr int kCtcssCount = 39;
constexpr int kDcsCount = 166;
constexpr int kDcsBase = 39; // ToneCode of DCS position 0

// What a ToneCode value selects: a CTCSS position (0..38, or any value not
// above 38, negative included) or a DCS position (value - 39, unbounded).
struct ToneChoice {
    bool dcs = false;
    int position = 0;
    bool operator==(const ToneChoice& o) const { return dcs == o.dcs && position == o.position; }
};

ToneChoice interpretToneCode(int value);

// Writes the code for a list position: CTCSS p gives p, DCS p gives p + 39;
// in decimal, "0" put in front until the text has three characters.
std::string writeToneCode(const ToneChoice& choice);
std::string formatToneCode(int value);

// The tone of CTCSS position p (1..38) in tenths of a hertz is element
// p - 1: the standard 38-tone table, 67.0 to 250.3 Hz. Position 0 is no tone.
const std::vector<int>& ctcssTenthsOfHertz();

// List texts shared with the window, in list order.
const std::vector<std::string>& txCtcssItems(); // "0 " .. "37 ", "38"
const std::vector<std::string>& rxCtcssItems(); // "0 " .. "38 "
const std::vector<std::string>& dcsItems();     // "023I" .. "754I", "023N" .. "754N"
const std::vector<std::string>& squelchItems(); // "0" .. "8"
const std::vector<std::string>& volumeItems();  // "0" .. "4"
const std::vector<std::string>& bandwidthItems(); // "12.5k", "25k"
const std::vector<std::string>& portItems();    // "COM1".."COM19", "Com20".."Com30"

} // namespace modcfg
