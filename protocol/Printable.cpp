/*
 * Renders raw bytes as message text in two ways. escapeControls keeps readable UTF-8 and spells
 * out the rest, while quoteBytes and quoteFieldBytes share quoted() to show each byte in hex
 * beside its ASCII form.
 */
#include "Printable.h"

#include "TextUtil.h"

#include <cstdio>

namespace modcfg {

namespace {

std::string hexEscape(unsigned char byte)
{
    // Holds the backslash, the x, two hex digits and the NUL.
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    return escape;
}

std::string controlEscape(unsigned char byte)
{
    switch (byte) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    case 0x1B: return "\\e";
    default: return hexEscape(byte);
    }
}

} // namespace

std::string escapeControls(std::string_view text, bool keepLineBreaks)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\n' && keepLineBreaks) {
            shown += '\n';
        } else if (c < 0x20 || c == 0x7F) {
            shown += controlEscape(c);
        } else if (c >= 0x80) {
            // On length 0 only this one byte is escaped and the scan resumes at the next, so a
            // stray byte does not take the readable text behind it along.
            const std::size_t length = modcfg::text::utf8SequenceLength(text, at, false);
            if (length == 0) {
                shown += hexEscape(c);
            } else {
                shown.append(text.substr(at, length));
                at += length;
                // `at` already stands behind the sequence; going on to the increment below would
                // drop a byte.
                continue;
            }
        } else {
            shown += static_cast<char>(c);
        }
        ++at;
    }
    return shown;
}

namespace {

struct QuotedBytes {
    std::string hex;  // "34 33 30 2e"
    std::string text; // the printable ASCII, '.' for the rest
};

QuotedBytes quoted(std::string_view bytes, const char* hexFormat)
{
    QuotedBytes out;
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Room for two digits and the NUL, so `hexFormat` must yield exactly two characters; it
        // exists to choose between lower and upper case.
        char pair[3];
        std::snprintf(pair, sizeof pair, hexFormat, byte);
        out.hex += (out.hex.empty() ? "" : " ") + std::string(pair);
        out.text += (byte >= 0x20 && byte < 0x7F) ? c : '.';
    }
    return out;
}

} // namespace

std::string quoteBytes(std::string_view bytes, std::size_t limit)
{
    if (bytes.empty())
        return "nothing";
    const QuotedBytes q = quoted(bytes.substr(0, limit), "%02x");
    std::string text = q.hex + "  \"" + q.text + "\"";
    // With 60 bytes and a limit of 48, the first 48 are shown and "... (60 bytes)" gives the full
    // count.
    if (limit < bytes.size())
        text += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

std::string quoteFieldBytes(std::string_view bytes)
{
    const QuotedBytes q = quoted(bytes, "%02X");
    return "bytes " + q.hex + " ('" + q.text + "')";
}

} // namespace modcfg
