// Tones as text: how plans and messages name them and how those names are
// read back. Every reading of a tone's text (plans, CHIRP cells, the channel
// table) comes here.
#include "ToneText.h"

#include "Decimal.h"
#include "ShownTone.h"
#include "TextUtil.h"
#include "ToneCode.h"

#include <algorithm>
#include <cstdlib>

using modcfg::text::trimmed;
using modcfg::text::upper;

namespace modcfg::plan {

// CTCSS position 0 stands for no tone, whereas DCS position 0 is a real code, so the DCS case must
// be settled first. Positions outside the lists are shown as "#n"; the validity test also keeps
// ctcssHertzText from throwing.
std::string toneText(const Tone& tone)
{
    if (tone.dcs)
        return "DCS " + tone.dcsCode().value_or("#" + std::to_string(tone.position));
    if (tone.position == 0)
        return "none";
    return "CTCSS " + (isValidTone(tone) ? ctcssHertzText(tone.position) : "#" + std::to_string(tone.position));
}

std::optional<int> ctcssPositionOf(long long tenths)
{
    const auto& tones = ctcssTenthsOfHertz();
    const auto found = std::find(tones.begin(), tones.end(), tenths);
    if (found == tones.end())
        return std::nullopt;
    // The table holds real tones only, so its index 0 is position 1, which leaves 0 free for
    // "none".
    return static_cast<int>(found - tones.begin()) + 1;
}

// Throws std::out_of_range when the position has no frequency, so callers check the tone first.
std::string ctcssHertzText(int position)
{
    const std::optional<int> tenths = Tone{false, position}.tenthsOfHertz();
    if (!tenths)
        throw std::out_of_range("no CTCSS tone at position " + std::to_string(position));
    return formatScaledDecimal(*tenths, 1);
}

std::optional<Tone> ctcssToneOf(long long hundredths)
{
    // The table is in tenths of a hertz, so a value with a second decimal cannot match: 9740 is
    // looked up as 974, while 9745 is refused rather than rounded.
    const auto position = hundredths % 10 == 0 ? ctcssPositionOf(hundredths / 10) : std::nullopt;
    if (!position)
        return std::nullopt;
    return Tone{false, *position};
}

std::optional<Tone> dcsToneOf(const std::string& code, char polarity)
{
    // Any polarity other than 'N' counts as inverted; this is how the 'R' accepted by parseDcs
    // ends up as an "I" item.
    const std::string item = code + (polarity == 'N' ? "N" : "I");
    const auto& items = dcsItems();
    const auto found = std::find(items.begin(), items.end(), item);
    if (found == items.end())
        return std::nullopt;
    return Tone{true, static_cast<int>(found - items.begin())};
}

namespace {

// The neighbours of `value` in an ascending list, as texts: "a or b", or one.
template <typename List, typename Text> std::string neighbours(const List& list, long long value, Text text)
{
    // The list must be ascending and not empty. A value below the first entry gives just the
    // first, one above the last gives just the last, and one in between gives the entries on both
    // sides.
    const auto above = std::lower_bound(list.begin(), list.end(), value);
    if (above == list.begin())
        return text(*above);
    if (above == list.end() || *above == value)
        return text(*(above - 1));
    return text(*(above - 1)) + " or " + text(*above);
}

// Reads the digits in base 8, so "023" becomes 19. std::stoll throws on text without a leading
// octal digit, which is why parseDcs checks the digits beforehand.
long long octalValue(const std::string& code)
{
    return std::stoll(code, nullptr, 8);
}

std::vector<long long> dcsCodeValues()
{
    std::vector<long long> values;
    // The list holds the inverted codes and then the same codes as normal ones, so half of it
    // yields each code once.
    for (std::size_t i = 0; i < dcsItems().size() / 2; ++i)
        values.push_back(octalValue(dcsItems()[i].substr(0, 3)));
    return values;
}

std::optional<Tone> parseCtcss(const std::string& value, int version, std::string* problem)
{
    const auto fail = [problem](const std::string& why) -> std::optional<Tone> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    if (version == 1) {
        const auto position = parseScaledDecimal(value, 0);
        // A decimal point is refused outright, so hertz written in a version 1 plan are not
        // mistaken for a list position. Position 0 is accepted and means no tone.
        if (!position || value.find('.') != std::string::npos || *position >= kCtcssCount)
            return fail("a version 1 plan gives CTCSS tones by list position 0..38 (\"CTCSS 11\"); version 2 "
                        "gives them in hertz");
        return Tone{false, static_cast<int>(*position)};
    }
    std::string number = value;
    // The unit is optional, with or without a space before it. It is matched in capitals because
    // parseToneText has already raised the text to upper case.
    if (number.size() > 2 && number.compare(number.size() - 2, 2, "HZ") == 0)
        number = trimmed(number.substr(0, number.size() - 2));
    // Two decimals are read although the tones have one, so that 97.45 is answered with the
    // nearest tones instead of a complaint about the format.
    const auto hundredths = parseScaledDecimal(number, 2);
    if (!hundredths)
        return fail("a CTCSS tone is given in hertz (\"CTCSS 97.4\")");
    const auto tone = ctcssToneOf(*hundredths);
    if (!tone)
        return fail(number + " Hz is not one of the module's 38 CTCSS tones; nearest: " + nearestCtcssText(*hundredths)
                    + (*hundredths == 0 ? " (no tone is \"none\")" : ""));
    return tone;
}

std::optional<Tone> parseDcs(const std::string& value, std::string* problem)
{
    const auto fail = [problem](const std::string& why) -> std::optional<Tone> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    const char polarity = value.empty() ? ' ' : value.back();
    const std::string code = value.empty() ? value : value.substr(0, value.size() - 1);
    // Shape is checked before the lookup: a wrong form gets the general explanation, while a
    // well-formed code missing from the list gets its neighbours.
    if ((polarity != 'N' && polarity != 'I' && polarity != 'R') || code.size() != 3
        || code.find_first_not_of("01234567") != std::string::npos)
        return fail("a DCS code is three octal digits and N (normal) or I (inverted): \"DCS 023N\"");
    const auto tone = dcsToneOf(code, polarity);
    if (!tone)
        return fail(code + " is not one of the module's DCS codes; nearest: "
                    + nearestDcsText(octalValue(code), polarity == 'N' ? 'N' : 'I'));
    return tone;
}

} // namespace

std::string nearestCtcssText(long long hundredths)
{
    std::vector<long long> tones;
    for (const long long tenths : ctcssTenthsOfHertz())
        tones.push_back(tenths * 10);
    const auto text = [](long long h) { return formatScaledDecimal(h / 10, 1); };
    for (const long long tone : tones) {
        // A value within 0.05 Hz of a tone names that tone alone: 97.44 is 9744, four away from
        // 9740, and gives "97.4 Hz". Others get the tones on either side.
        if (std::llabs(tone - hundredths) <= 5)
            return text(tone) + " Hz";
    }
    return neighbours(tones, hundredths, text) + " Hz";
}

std::string nearestDcsText(long long code, char polarity)
{
    // Built at the first call and kept, since the code list does not change.
    static const std::vector<long long> values = dcsCodeValues();
    return neighbours(values, code, [polarity](long long v) {
        std::string digits;
        // Digits come off lowest first and go in at the front, always three of them: 19 gives 3,
        // then 2, then 0, hence "023".
        for (int i = 0; i < 3; ++i, v /= 8)
            digits.insert(0, 1, static_cast<char>('0' + v % 8));
        return digits + polarity;
    });
}

// Trims and raises the text to upper case once, so the parsers behind it need not care about case.
// The first word picks the parser and the rest is its value, which is empty when the kind stands
// alone. The problem text is written on failure only.
std::optional<Tone> parseToneText(const std::string& text, int version, std::string* problem)
{
    const std::string t = upper(trimmed(text));
    if (t == "NONE" || t == "OFF")
        return Tone{};
    const auto blank = t.find_first_of(" \t");
    const std::string kind = t.substr(0, blank);
    const std::string value = blank == std::string::npos ? std::string() : trimmed(t.substr(blank));
    if (kind == "CTCSS")
        return parseCtcss(value, version, problem);
    if (kind == "DCS")
        return parseDcs(value, problem);
    if (problem)
        *problem = "a tone is \"none\", \"CTCSS 97.4\" (hertz) or \"DCS 023N\" (code and N or I)";
    return std::nullopt;
}

std::optional<Tone> parseShownToneText(const std::string& text, std::string* problem)
{
    std::string t = upper(trimmed(text));
    const auto startsWith = [&t](const char* prefix) { return t.rfind(prefix, 0) == 0; };
    const bool named = startsWith("CTCSS") || startsWith("DCS") || t == "NONE" || t == "OFF";
    // Text without a kind gets one from its ending: "023N" is read as "DCS 023N", while "97.4" and
    // "97.4 Hz" are read as CTCSS. Text that already names its kind goes through as it is.
    if (!named) {
        const bool hertz = t.size() >= 2 && t.compare(t.size() - 2, 2, "HZ") == 0;
        const bool dcs = !hertz && !t.empty() && (t.back() == 'N' || t.back() == 'I' || t.back() == 'R');
        t.insert(0, dcs ? "DCS " : "CTCSS ");
    }
    // Shown text belongs to no plan file, so the rules of kPlanVersion apply instead of a version
    // given by the caller.
    return parseToneText(t, kPlanVersion, problem);
}

bool isValidTone(const Tone& tone)
{
    return tone.valid();
}

std::string toneDescription(const Tone& tone)
{
    return toneText(tone);
}

} // namespace modcfg::plan
