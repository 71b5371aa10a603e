/*
 * Translates between the one integer a tone field holds and a position in the CTCSS or DCS list,
 * and supplies the texts of those lists. Codes 0 to 38 are CTCSS positions and higher ones are DCS
 * positions shifted by 39, so interpretToneCode and writeToneCode undo each other for tones within
 * the lists. Neither checks the range; valid() does, and the two lookups in Tone ask it before
 * they index.
 */
#include "ToneCode.h"

#include "Commands.h"

namespace modcfg {

namespace {

constexpr int kHighestCtcss = kCtcssCount - 1;

// The 83 numbers appear once per suffix in dcsItems. Their order fixes the positions and so the
// codes; a missing entry would leave a null pointer that cannot become a string.
const char* const kDcsNumbers[kDcsCount / 2] = {
    "023", "025", "026", "031", "032", "043", "047", "051", "054", "065", "071", "072", "073", "074",
    "114", "115", "116", "125", "131", "132", "134", "143", "152", "155", "156", "162", "165", "172",
    "174", "205", "223", "226", "243", "244", "245", "251", "261", "263", "265", "271", "306", "311",
    "315", "331", "343", "346", "351", "364", "365", "371", "411", "412", "413", "423", "431", "432",
    "445", "464", "465", "466", "503", "506", "516", "532", "546", "565", "606", "612", "624", "627",
    "631", "632", "654", "662", "664", "703", "712", "723", "731", "732", "734", "743", "754",
};

std::vector<std::string> numberedItems(int last, const char* suffix)
{
    std::vector<std::string> items;
    for (int i = 0; i <= last; ++i)
        items.push_back(std::to_string(i) + suffix);
    return items;
}

std::string padWithZeros(long long value)
{
    std::string text = std::to_string(value);
    while (text.size() < 3)
        text.insert(0, 1, '0');
    return text;
}

} // namespace

Tone interpretToneCode(int value)
{
    // 38 is still CTCSS, 39 is DCS position 0 and 204 is position 165. Values outside 0..204 give
    // positions that valid() rejects.
    if (value > kHighestCtcss)
        return {true, value - kDcsBase};
    return {false, value};
}

std::string writeToneCode(const Tone& choice)
{
    // The sum is made in long long so that a large position plus 39 cannot overflow int.
    const long long base = choice.dcs ? kDcsBase : 0;
    return padWithZeros(base + choice.position);
}

std::string formatToneCode(int value)
{
    return padWithZeros(value);
}

bool Tone::valid() const
{
    return position >= 0 && position < (dcs ? kDcsCount : kCtcssCount);
}

std::optional<int> Tone::tenthsOfHertz() const
{
    // Position 0 is valid but has no frequency; let through, it would index the table at -1 turned
    // into a huge size_t.
    if (dcs || !valid() || position == 0)
        return std::nullopt;
    return ctcssTenthsOfHertz()[static_cast<std::size_t>(position - 1)];
}

std::optional<std::string> Tone::dcsCode() const
{
    if (!dcs || !valid())
        return std::nullopt;
    return dcsItems()[static_cast<std::size_t>(position)];
}

const std::vector<int>& ctcssTenthsOfHertz()
{
    // valid() admits positions up to 38 and the lookup is unchecked, so this table must keep 38
    // entries.
    static const std::vector<int> tones = {
        670,  719,  744,  770,  797,  825,  854,  885,  915,  948,  974,  1000, 1035,
        1072, 1109, 1148, 1188, 1230, 1273, 1318, 1365, 1413, 1462, 1514, 1567, 1622,
        1679, 1738, 1799, 1862, 1928, 2035, 2107, 2181, 2257, 2336, 2418, 2503,
    };
    return tones;
}

const std::vector<std::string>& txCtcssItems()
{
    static const std::vector<std::string> items = [] {
        auto list = numberedItems(kHighestCtcss, " ");
        list.back() = std::to_string(kHighestCtcss); // the last one has no blank
        return list;
    }();
    return items;
}

const std::vector<std::string>& rxCtcssItems()
{
    static const std::vector<std::string> items = numberedItems(kHighestCtcss, " ");
    return items;
}

const std::vector<std::string>& dcsItems()
{
    static const std::vector<std::string> items = [] {
        std::vector<std::string> list;
        // The suffix loop is the outer one, so all "I" codes take positions 0..82 and all "N"
        // codes 83..165: "023N" is position 83, written as 122. Swapping the loops would change
        // what the positions mean.
        for (const char* suffix : {"I", "N"})
            for (const char* number : kDcsNumbers)
                list.push_back(std::string(number) + suffix);
        return list;
    }();
    return items;
}

const std::vector<std::string>& squelchItems()
{
    static const std::vector<std::string> items = numberedItems(8, "");
    return items;
}

const std::vector<std::string>& volumeItems()
{
    static const std::vector<std::string> items = numberedItems(kMaxVolume, "");
    return items;
}

const std::vector<std::string>& bandwidthItems()
{
    static const std::vector<std::string> items = {"12.5k", "25k"};
    return items;
}

const std::vector<std::string>& portItems()
{
    static const std::vector<std::string> items = [] {
        std::vector<std::string> list;
        for (int port = 1; port <= 30; ++port)
            list.push_back((port < 20 ? "COM" : "Com") + std::to_string(port));
        return list;
    }();
    return items;
}

} // namespace modcfg
