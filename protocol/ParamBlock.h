#pragma once

#include "Edition.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace modcfg {

constexpr int kChannelCount = 16;
constexpr std::size_t kFreqWidth = 8;

// Raised when a digit field of a block does not hold a decimal number.
// The message, UTF-8 text, quotes the field's bytes read as Latin-1:
// "'11 ' is not a valid integer value".
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const std::string& fieldText);
};

// The digit fields of a block, in the order they are read.
enum class DigitField { TxTone, RxTone, Squelch, Bandwidth };

// The module's fixed-layout parameter block: 301 bytes in `modcfg-bw`,
// 299 in `modcfg`. A new block is all zero bytes.
//
// Layout: "AA", then 16 channel records of 18 bytes (TX frequency, 0x00,
// RX frequency, 0x00), then TxTone (3) 0x00 RxTone (3) 0x00 Squelch (1)
// and, in the Bandwidth edition, 0x00 Bandwidth (1). Head and separators
// are never looked at.
class ParamBlock {
public:
    explicit ParamBlock(Edition edition);

    Edition edition() const { return m_edition; }
    std::size_t size() const { return blockSize(m_edition); }
    std::uint8_t* data() { return m_bytes.data(); }
    const std::uint8_t* data() const { return m_bytes.data(); }
    std::string bytes() const;

    // Copies at most size() bytes of `src` to the start, zero-fills the rest.
    void assign(const void* src, std::size_t length);
    void clear();

    // The 8 raw bytes of a channel's frequency (channel 1..16), unchecked;
    // a channel outside 1..16 throws std::out_of_range.
    std::string TxFreq(int channel) const;
    std::string RxFreq(int channel) const;

    // A digit field converted to an integer; throws ConversionError.
    // Bandwidth exists only in the Bandwidth edition (std::logic_error otherwise).
    int readDigit(DigitField field) const;

private:
    Edition m_edition;
    std::array<std::uint8_t, kMaxBlockSize> m_bytes{};
};

// Byte offsets of the layout (channel 1..16, std::out_of_range otherwise).
std::size_t txFreqOffset(int channel);
std::size_t rxFreqOffset(int channel);
std::size_t digitFieldOffset(DigitField field);
std::size_t digitFieldWidth(DigitField field);

// Fills `block` with the built-in default image of its edition.
void BuildDefaultBlock(ParamBlock& block);

// The decimal conversion the digit fields use: leading blanks, an optional
// sign, then digits up to the end of `text` or its first NUL. Anything else
// (no digit, another character before the end, hexadecimal forms, a value
// outside the range of int) throws ConversionError quoting the text up to its
// first NUL. Only the space character counts as a blank.
int strToInt(const std::string& text);

} // namespace modcfg
