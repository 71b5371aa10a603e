#pragma once

// The encoding of a plan file's bytes: UTF-8 is read as it is; UTF-16
// marked by its byte order mark is turned into UTF-8; anything holding NUL
// bytes is no text this tool reads.

#include <optional>
#include <string>

namespace modcfg::plan {

struct TextProblem {
    std::string message; // "the file is UTF-16 without a byte order mark..."
};

// The bytes as UTF-8, or why they are not text in an encoding the tool reads.
// `converted` (if given) tells whether the bytes were UTF-16.
std::optional<std::string> utf8Text(const std::string& bytes, bool* converted, TextProblem* problem);

} // namespace modcfg::plan
