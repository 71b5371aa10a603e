/*
 * Finds what a mistyped command or option was probably meant to be and words the usage error for
 * it. unknownWord() takes the words CLI11 left over after parsing, picks the first one it can
 * explain and decides which command it belongs to. It then passes the names known there to
 * nearestWords(), which ranks them by edit distance or by a shared beginning. It relies on the
 * state CLI11 keeps after a parse, so the app must have parsed the arguments first.
 */
#include "Suggest.h"

#include "TextUtil.h"

#include <algorithm>
#include <set>

namespace modcfg::ctl {

namespace {

// The optimal string alignment distance: insertions, deletions,
// substitutions and swaps of neighbours each cost one.
std::size_t editDistance(const std::string& a, const std::string& b)
{
    // d[i][j] is the cost of turning the first i characters of a into the first j of b. The extra
    // row and column stand for the empty beginning.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapped neighbours: "raed" against "read" costs 1 here, where two substitutions
            // would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The word without its leading dashes.
std::string bare(const std::string& word)
{
    // For a word of dashes alone the search gives npos, which substr would throw on; the minimum
    // makes it an empty word.
    return word.substr(std::min(word.find_first_not_of('-'), word.size()));
}

// A word is near a candidate within a third of its letters (at least one,
// at most three edits), or when the candidate begins with it.
std::optional<std::size_t> nearness(const std::string& word, const std::string& candidate)
{
    const std::string w = text::lower(bare(word));
    const std::string c = text::lower(bare(candidate));
    // Nothing but dashes: there are no letters to compare.
    if (w.empty())
        return std::nullopt;
    const std::size_t distance = editDistance(w, c);
    // Up to 5 letters allow one edit, 6 to 8 two, 9 or more three.
    const std::size_t allowed = std::clamp<std::size_t>(w.size() / 3, 1, 3);
    if (distance <= allowed)
        return distance;
    // A beginning ranks one behind the worst accepted distance, so real near misses come first.
    // "res" against "reset" is 2 edits away with 1 allowed, and gets 2 for being its beginning. A
    // single letter would begin too many names to help.
    if (w.size() >= 2 && text::startsWith(c, w))
        return allowed + 1;
    return std::nullopt;
}

// CLI11 stores the names without dashes; they are put back so that a suggestion can be typed as
// shown.
std::vector<std::string> namesOf(const CLI::Option* option)
{
    std::vector<std::string> names;
    for (const std::string& name : option->get_lnames())
        names.push_back("--" + name);
    for (const std::string& name : option->get_snames())
        names.push_back("-" + name);
    return names;
}

// The options a word standing after `app`'s command may be: its own and,
// as the command line falls through, those of every command above it.
void collectOptions(const CLI::App& app, std::vector<std::string>& names)
{
    for (const CLI::Option* option : app.get_options()) {
        if (option->nonpositional())
            for (const std::string& name : namesOf(option))
                names.push_back(name);
    }
    if (app.get_parent())
        collectOptions(*app.get_parent(), names);
}

// The command the arguments chose, the deepest one.
const CLI::App& chosenCommand(const CLI::App& app)
{
    // Without a filter CLI11 lists the subcommands that were parsed, so the first one is followed
    // down and the loop never reaches a second.
    for (const CLI::App* sub : app.get_subcommands())
        return chosenCommand(*sub);
    return app;
}

} // namespace

// Keeps just the candidates that tie for the best rank. For "re", both "read" and "reset" rank 2
// as words it begins, so both are returned.
std::vector<std::string> nearestWords(const std::string& word, const std::vector<std::string>& candidates)
{
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const std::string& candidate : candidates) {
        if (const std::optional<std::size_t> n = nearness(word, candidate))
            near.emplace_back(*n, candidate);
    }
    // Stable, so candidates of equal rank keep the order they were given in.
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> words;
    for (const auto& [distance, candidate] : near) {
        // A name can come twice, for instance an option that a command and its parent both have;
        // it is suggested once.
        if (distance != near.front().first || std::find(words.begin(), words.end(), candidate) != words.end())
            continue;
        words.push_back(candidate);
    }
    return words;
}

std::string quotedChoices(const std::vector<std::string>& words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            text += i + 1 == words.size() ? " or " : ", ";
        text += "'" + words[i] + "'";
    }
    return text;
}

std::vector<std::string> commandNames(const CLI::App& app)
{
    std::vector<std::string> names;
    // The filter accepts every subcommand; without it CLI11 would list just the parsed ones.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        names.push_back(sub->get_name());
    return names;
}

std::vector<std::string> optionNames(const CLI::App& app)
{
    std::vector<std::string> names;
    collectOptions(app, names);
    return names;
}

std::optional<UnknownWord> unknownWord(const CLI::App& app, const std::vector<std::string>& args)
{
    const CLI::App& chosen = chosenCommand(app);
    std::vector<std::string> left = app.remaining(true);
    // Each level's leftovers go in front of those of the level below it. A word may end up in the
    // list twice, which does no harm because the first word that can be explained ends the search.
    for (const CLI::App* sub = &chosen; sub != &app; sub = sub->get_parent()) {
        const std::vector<std::string> own = sub->remaining();
        left.insert(left.begin(), own.begin(), own.end());
    }
    for (const std::string& word : left) {
        // What follows "--" is a value, even if it looks like an option.
        if (word == "--")
            break;
        // A lone "-" is not taken for an option.
        const bool option = word.size() > 1 && word[0] == '-';
        if (!option && &chosen != &app)
            continue; // an extra value of a command, which CLI11 words well enough
        // An option before the command's name is the tool's.
        const auto at = std::find(args.begin(), args.end(), word);
        // In "--jsn read" the option stands at 0 and the command at 1, so it is looked up among
        // the tool's options; in "read --jsn" among those of read and its parents.
        const auto named = std::find(args.begin(), args.end(), chosen.get_name());
        const CLI::App& command = option && &chosen != &app && at < named ? app : chosen;
        // "--prot=x" is compared as "--prot"; without "=" the search gives npos and the whole word
        // stays.
        const std::string name = option ? word.substr(0, word.find('=')) : word;
        // A word that is no option gets here only when no command was chosen, so the tool's
        // command names are the right candidates.
        const std::vector<std::string> near = nearestWords(name, option ? optionNames(command) : commandNames(app));
        UnknownWord unknown;
        const std::string where = &command == &app ? "modcfgctl" : "modcfgctl " + command.get_name();
        unknown.message = option ? "'" + name + "' is not an option of " + where + "."
                                 : "'" + word + "' is not a modcfgctl command.";
        const std::string help = "'" + where + " --help' lists the " + (option ? "options." : "commands.");
        unknown.hint = near.empty() ? help : "Did you mean " + quotedChoices(near) + "? " + help;
        return unknown;
    }
    return std::nullopt;
}

} // namespace modcfg::ctl
