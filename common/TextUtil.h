#pragma once

// Small byte-string helpers the libraries share. ASCII only: case is
// changed byte by byte as the C library's classification says.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace modcfg::text {

// The length of the well-formed UTF-8 sequence at `at` (1 for an ASCII
// byte, 2 to 4 for a longer one), 0 when there is none: overlong forms,
// surrogates and code points past U+10FFFF are not. With `c1Controls` false
// the C1 controls (U+0080..U+009F) do not count as a sequence either.
inline std::size_t utf8SequenceLength(std::string_view text, std::size_t at, bool c1Controls = true)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4
        : lead >= 0xE0                                      ? 3
        : lead >= 0xC2 && lead < 0xE0                       ? 2
                                                            : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    }
    const unsigned char second = byte(at + 1);
    const bool overlong = (lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90);
    const bool beyond = (lead == 0xED && second >= 0xA0) || (lead == 0xF4 && second >= 0x90);
    const bool c1 = !c1Controls && lead == 0xC2 && second < 0xA0;
    return overlong || beyond || c1 ? 0 : length;
}

inline bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

inline bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

inline char lowerChar(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
inline char upperChar(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

inline std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), lowerChar);
    return text;
}

inline std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), upperChar);
    return text;
}

inline bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return lowerChar(a) == lowerChar(b);
           });
}

// Without the blanks (spaces and tabs) at either end.
inline std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// The fields between separators; "" gives one empty field.
inline std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> fields(1);
    for (const char c : text) {
        if (c == separator)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// The text without any of `dropped`.
inline std::string without(std::string_view text, std::string_view dropped)
{
    std::string out;
    for (const char c : text) {
        if (dropped.find(c) == std::string_view::npos)
            out += c;
    }
    return out;
}

// A path's extension after its last dot, in lower case; "" when its last
// part has no dot.
inline std::string lowerExtension(std::string_view path)
{
    const auto slash = path.find_last_of("/\\");
    const auto dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return lower(std::string(path.substr(dot + 1)));
}

} // namespace modcfg::text
