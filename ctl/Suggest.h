#pragma once

// What a mistyped word on the command line was probably meant to be.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace modcfg::ctl {

// The candidates nearest to `word`, as git finds them: within a small edit
// distance (a swapped pair of letters counts once), or begun by the word;
// the nearest first, none when nothing is near.
std::vector<std::string> nearestWords(const std::string& word, const std::vector<std::string>& candidates);

// "'read'", "'read' or 'reset'", "'a', 'b' or 'c'".
std::string quotedChoices(const std::vector<std::string>& words);

// The names of the commands and of the options `app` (and its parent, whose
// options it takes too) knows: "read", "--json", "-p".
std::vector<std::string> commandNames(const CLI::App& app);
std::vector<std::string> optionNames(const CLI::App& app);

// A usage failure's message and hint for a word CLI11 could not place: the
// first argument that is neither a command nor an option known where it
// stands (`args`: the command line without the program); nothing when the
// error is about something else.
struct UnknownWord {
    std::string message;
    std::string hint;
};
std::optional<UnknownWord> unknownWord(const CLI::App& app, const std::vector<std::string>& args);

} // namespace modcfg::ctl
