/*
 * Keeps the parameter block in an array sized for the larger edition, of which only the first
 * size() bytes belong to the block. The offset functions hold the layout: the default image, the
 * frequency getters and readDigit all find their fields through them. Bytes are copied in
 * unjudged, so a bad digit field shows only when readDigit passes its characters to strToInt.
 */
#include "ParamBlock.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace modcfg {

namespace {

constexpr std::size_t kHeadWidth = 2;
// Each of the two frequencies is followed by one separator byte, hence 2 * (8 + 1) = 18. Channel
// 16 starts at 2 + 18 * 15 = 272 and ends at 289, right before TxTone at 290.
constexpr std::size_t kChannelRecordWidth = 2 * (kFreqWidth + 1);

const char* const kDefaultFrequencies[kChannelCount] = {
    "450.1250", "451.1250", "452.1250", "453.1250", "454.1250", "455.1250", "456.1250", "457.1250",
    "458.1250", "459.1250", "455.0250", "455.1250", "455.2250", "455.3250", "455.4250", "455.5250",
};

void checkChannel(int channel)
{
    if (channel < 1 || channel > kChannelCount)
        throw std::out_of_range("channel " + std::to_string(channel) + " is not in 1..16");
}

// The default image of the larger layout; the Standard edition uses its
// first 299 bytes, which are the same in both editions.
std::array<std::uint8_t, kMaxBlockSize> makeDefaultImage()
{
    std::array<std::uint8_t, kMaxBlockSize> image{}; // every separator is 0x00
    // Copies the characters without their closing NUL. Nothing compares the text with its field's
    // width, so a longer default would run over the separator behind it.
    auto put = [&image](std::size_t offset, const char* text) {
        std::memcpy(image.data() + offset, text, std::strlen(text));
    };
    put(0, "AA");
    for (int n = 1; n <= kChannelCount; ++n) {
        put(txFreqOffset(n), kDefaultFrequencies[n - 1]);
        put(rxFreqOffset(n), kDefaultFrequencies[n - 1]);
    }
    put(digitFieldOffset(DigitField::TxTone), "011");
    put(digitFieldOffset(DigitField::RxTone), "125");
    put(digitFieldOffset(DigitField::Squelch), "2");
    // Offset 300 lies past the end of a Standard block, so this digit reaches only Bandwidth
    // blocks.
    put(digitFieldOffset(DigitField::Bandwidth), "0");
    return image;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Module bytes are Latin-1 text; an error message is UTF-8.
std::string latin1ToUtf8(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            // Latin-1 values equal their code points, so each byte from 0x80 up needs exactly two
            // UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

} // namespace

ConversionError::ConversionError(const std::string& fieldText)
    : std::runtime_error("'" + latin1ToUtf8(fieldText) + "' is not a valid integer value")
{
}

ParamBlock::ParamBlock(Edition edition) : m_edition(edition) {}

std::string ParamBlock::bytes() const
{
    return std::string(reinterpret_cast<const char*>(m_bytes.data()), size());
}

void ParamBlock::assign(const void* src, std::size_t length)
{
    // Clearing first keeps old bytes from surviving behind a short `src`. It also means that `src`
    // must not point into this block.
    clear();
    const std::size_t n = std::min(length, size());
    if (n > 0)
        std::memcpy(m_bytes.data(), src, n);
}

void ParamBlock::clear()
{
    m_bytes.fill(0);
}

std::string ParamBlock::TxFreq(int channel) const
{
    return std::string(reinterpret_cast<const char*>(m_bytes.data() + txFreqOffset(channel)), kFreqWidth);
}

std::string ParamBlock::RxFreq(int channel) const
{
    return std::string(reinterpret_cast<const char*>(m_bytes.data() + rxFreqOffset(channel)), kFreqWidth);
}

int ParamBlock::readDigit(DigitField field) const
{
    // The array has a byte at offset 300 in both editions, so without this check a Standard block
    // would read one that is not part of it.
    if (field == DigitField::Bandwidth && !hasBandwidth(m_edition))
        throw std::logic_error("this edition's block has no Bandwidth field");
    const auto* begin = reinterpret_cast<const char*>(m_bytes.data() + digitFieldOffset(field));
    return strToInt(std::string(begin, digitFieldWidth(field)));
}

std::size_t txFreqOffset(int channel)
{
    checkChannel(channel);
    return kHeadWidth + kChannelRecordWidth * static_cast<std::size_t>(channel - 1);
}

std::size_t rxFreqOffset(int channel)
{
    return txFreqOffset(channel) + kFreqWidth + 1;
}

std::size_t digitFieldOffset(DigitField field)
{
    switch (field) {
    case DigitField::TxTone: return 290;
    case DigitField::RxTone: return 294;
    case DigitField::Squelch: return 298;
    case DigitField::Bandwidth: return 300;
    }
    throw std::logic_error("unknown digit field");
}

std::size_t digitFieldWidth(DigitField field)
{
    switch (field) {
    case DigitField::TxTone:
    case DigitField::RxTone: return 3;
    case DigitField::Squelch:
    case DigitField::Bandwidth: return 1;
    }
    throw std::logic_error("unknown digit field");
}

void BuildDefaultBlock(ParamBlock& block)
{
    static const auto image = makeDefaultImage();
    std::memcpy(block.data(), image.data(), block.size());
}

int strToInt(const std::string& text)
{
    // A NUL ends the number early: "11" and a 0x00 give 11, while "11 " fails, as blanks are
    // skipped only in front.
    const std::string shown = text.substr(0, text.find('\0'));
    const auto fail = [&shown]() { return ConversionError(shown); };

    std::size_t i = 0;
    while (i < shown.size() && shown[i] == ' ')
        ++i;
    bool negative = false;
    if (i < shown.size() && (shown[i] == '+' || shown[i] == '-'))
        negative = shown[i++] == '-';
    // Reached by an empty text, by blanks alone and by a lone sign.
    if (i == shown.size())
        throw fail(); // no digit at all

    // Accumulate as a negative number so that INT_MIN fits.
    long long value = 0;
    for (; i < shown.size(); ++i) {
        if (!isDigit(shown[i]))
            throw fail();
        value = value * 10 - (shown[i] - '0');
        // Tested after each digit, so `value` cannot overflow long long however many digits
        // follow.
        if (value < static_cast<long long>(INT_MIN))
            throw fail();
    }
    // 2147483648 gets through the loop because its negative fits an int; without a minus sign it
    // is refused here.
    if (!negative && -value > static_cast<long long>(INT_MAX))
        throw fail();
    return static_cast<int>(negative ? value : -value);
}

} // namespace modcfg
