// Bytes of a READ reply decoded as the window does: the block of each edition
// is filled with Assign, then the 32 frequency fields and the digit fields are
// read in the window's order. A digit field that does not convert ends the
// decoding with ConversionError, as it ends READ; any other exception is a bug.
// strToInt also gets the raw bytes and is checked against std::from_chars.
#include "FuzzCheck.h"

#include "ParamBlock.h"
#include "ToneCode.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

using namespace modcfg;

namespace {

// The expected strToInt result: the text up to its first NUL, leading
// spaces, an optional sign, then only decimal digits that fit in int.
std::optional<int> expectedInt(const std::string& text)
{
    const std::string shown = text.substr(0, text.find('\0'));
    std::size_t i = shown.find_first_not_of(' ');
    if (i == std::string::npos)
        return std::nullopt;
    if (shown[i] == '+') {
        ++i;
        if (i == shown.size() || shown[i] == '-')
            return std::nullopt; // from_chars would take the second sign
    }
    int value = 0;
    const char* end = shown.data() + shown.size();
    const auto [stop, error] = std::from_chars(shown.data() + i, end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

void checkStrToInt(const std::string& text)
{
    const std::optional<int> expected = expectedInt(text);
    try {
        const int value = strToInt(text);
        FUZZ_CHECK(expected && *expected == value);
    } catch (const ConversionError& e) {
        FUZZ_CHECK(!expected);
        std::string quoted; // the bytes before the first NUL, read as Latin-1, in UTF-8
        for (const char c : text.substr(0, text.find('\0'))) {
            const auto code = static_cast<unsigned char>(c);
            quoted += code < 0x80
                ? std::string(1, c)
                : std::string{static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
        }
        const std::string message = "'" + quoted + "' is not a valid integer value";
        FUZZ_CHECK(message == e.what());
    }
}

std::string rawField(const ParamBlock& block, std::size_t offset, std::size_t width)
{
    return std::string(reinterpret_cast<const char*>(block.data() + offset), width);
}

// The range a decimal text of `width` characters can hold.
bool fitsWidth(int value, std::size_t width)
{
    return width == 1 ? (value >= 0 && value <= 9) : (value >= -99 && value <= 999);
}

void checkTone(int code)
{
    const Tone choice = interpretToneCode(code);
    FUZZ_CHECK(choice.dcs == (code >= kCtcssCount));
    FUZZ_CHECK(choice.position == (choice.dcs ? code - kDcsBase : code));
}

void readDigits(const ParamBlock& block)
{
    const DigitField fields[] = {DigitField::TxTone, DigitField::RxTone, DigitField::Squelch, DigitField::Bandwidth};
    for (const DigitField field : fields) {
        if (field == DigitField::Bandwidth && !hasBandwidth(block.edition()))
            break;
        const std::size_t width = digitFieldWidth(field);
        const std::string text = rawField(block, digitFieldOffset(field), width);
        int value = 0;
        try {
            value = block.readDigit(field);
        } catch (const ConversionError&) {
            FUZZ_CHECK(!expectedInt(text)); // READ ends here, as in the window
            return;
        }
        FUZZ_CHECK(expectedInt(text) == value);
        FUZZ_CHECK(fitsWidth(value, width));
        if (field == DigitField::TxTone || field == DigitField::RxTone)
            checkTone(value);
    }
}

void DecodeBlock(Edition edition, const std::uint8_t* data, std::size_t size)
{
    ParamBlock block(edition);
    block.assign(data, size);
    const std::size_t copied = size < block.size() ? size : block.size();
    FUZZ_CHECK(copied == 0 || std::memcmp(block.data(), data, copied) == 0);
    for (std::size_t i = copied; i < block.size(); ++i)
        FUZZ_CHECK(block.data()[i] == 0);
    FUZZ_CHECK(block.bytes().size() == block.size());

    for (int channel = 1; channel <= kChannelCount; ++channel)
        FUZZ_CHECK(block.TxFreq(channel) == rawField(block, txFreqOffset(channel), kFreqWidth));
    for (int channel = 1; channel <= kChannelCount; ++channel)
        FUZZ_CHECK(block.RxFreq(channel) == rawField(block, rxFreqOffset(channel), kFreqWidth));
    readDigits(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        DecodeBlock(Edition::Standard, data, size);
        DecodeBlock(Edition::Bandwidth, data, size);
        checkStrToInt(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unexpected exception: %s\n", e.what());
        std::abort();
    }
    return 0;
}
