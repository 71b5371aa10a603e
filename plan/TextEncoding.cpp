/*
 * Turns the bytes of a plan file into UTF-8 text or explains why they cannot be read. A UTF-16
 * byte order mark leads to decoding, surrogate pairs included; without one, a NUL byte is enough
 * to refuse the input. Everything else is handed back unchanged.
 */
#include "TextEncoding.h"

#include <cstdint>

namespace modcfg::plan {

namespace {

// Writes 1 to 4 bytes depending on the size of the code point: U+20AC becomes E2 82 AC. Surrogates
// must be sorted out beforehand, as nothing here rejects them.
void appendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 after its byte order mark, as UTF-8; nothing when it is cut short
// or has a lone surrogate.
std::optional<std::string> fromUtf16(const std::string& bytes, bool bigEndian)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    const auto unit = [&](std::size_t i) {
        // Without the unsigned type, a byte of 0x80 or more could be sign-extended and spoil the
        // combined unit.
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<std::uint32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    std::string out;
    // Starts at 2 to skip the byte order mark, so a file holding nothing else gives an empty text.
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        std::uint32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 3 >= bytes.size())
                return std::nullopt;
            const std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // Each half supplies ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
            // extra step of two then skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        appendUtf8(out, c);
    }
    return out;
}

} // namespace

std::optional<std::string> utf8Text(const std::string& bytes, bool* converted, TextProblem* problem)
{
    if (converted)
        *converted = false;
    const auto fail = [problem](const std::string& why) -> std::optional<std::string> {
        if (problem)
            problem->message = why;
        return std::nullopt;
    };
    const bool littleMark = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    const bool bigMark = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
    // This has to precede the NUL test, because plain ASCII letters in UTF-16 have a NUL in every
    // unit.
    if (littleMark || bigMark) {
        std::optional<std::string> text = fromUtf16(bytes, bigMark);
        if (!text)
            return fail("the file is not UTF-8: it begins as UTF-16 but is cut short or broken; save it as UTF-8");
        if (converted)
            *converted = true;
        return text;
    }
    if (bytes.find('\0') != std::string::npos) {
        // Exactly one NUL in the first two bytes is how an ASCII character looks in UTF-16 of
        // either byte order, so the message can be more helpful.
        const bool utf16 = bytes.size() >= 2 && (bytes[0] == '\0') != (bytes[1] == '\0');
        return fail(utf16 ? "the file is not UTF-8: it looks like UTF-16 without a byte order mark; save it as UTF-8"
                          : "the file is not UTF-8 text: it holds NUL bytes; save it as UTF-8");
    }
    // No bytes are altered here; a UTF-8 byte order mark, if there is one, stays in the text.
    return bytes;
}

} // namespace modcfg::plan
