// completion: shell completion scripts, made from the command line's own
// tables, so that every command and option is completed as it is defined.

#include "CommandSupport.h"
#include "OutputFile.h"
#include "Subcommands.h"

#include <map>
#include <sstream>

namespace modcfg::ctl {

namespace {

// What completes an option's value.
struct OptionCompletion {
    std::vector<std::string> names; // "--port", "-p"
    // Kept apart from kind, because a flag and a free-text option both have an empty kind and only
    // this tells them apart.
    bool takesValue = false;
    std::string kind;                 // "choice", "port", "file", or "" (free text)
    std::vector<std::string> choices; // for "choice"
    // Only the fish script shows help texts; the bash and zsh tables leave them out.
    std::string help;
};

// One row of the model that all three script writers work from. The tool itself is a row too,
// under ".", and that is also the value the shell variable command holds until a command word is
// found.
struct CommandSpec {
    std::string name; // "." for the tool itself
    std::string help;
    std::vector<OptionCompletion> options; // its own; the tool's are taken after a command too
    std::string arguments;                 // what completes its arguments: "file", "choice:...", or "" (none)
    // The same choices as in arguments, still as a list. The fish writer uses this one, and the
    // bash and zsh tables use the "choice:" text.
    std::vector<std::string> argumentChoices;
};

// "EDITION:{auto,standard,bw}" -> auto, standard, bw.
std::vector<std::string> choicesIn(const std::string& typeName)
{
    const std::string::size_type open = typeName.find('{');
    const std::string::size_type close = typeName.find('}', open);
    std::vector<std::string> choices;
    // Without a complete pair of braces the result is empty, which callers take to mean that the
    // type offers no fixed choices.
    if (open == std::string::npos || close == std::string::npos)
        return choices;
    // In the example above the braces are at 8 and 25, so this takes 16 characters from 9:
    // "auto,standard,bw".
    std::istringstream list(typeName.substr(open + 1, close - open - 1));
    for (std::string choice; std::getline(list, choice, ',');)
        choices.push_back(choice);
    return choices;
}

// Words are separated by single spaces and not escaped. The shells split the text at those spaces
// again, so a word that holds a space would come back as two candidates.
std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

OptionCompletion completionOf(const CLI::Option& option)
{
    OptionCompletion wanted;
    for (const std::string& name : option.get_lnames())
        wanted.names.push_back("--" + name);
    for (const std::string& name : option.get_snames())
        wanted.names.push_back("-" + name);
    // CLI11 gives flags a type size of 0, so anything else expects a value.
    wanted.takesValue = option.get_type_size() != 0;
    wanted.help = option.get_description();
    const std::string type = option.get_type_name();
    wanted.choices = choicesIn(type);
    // Choices come first, so a type that lists them in braces is a choice whatever its prefix. The
    // other kinds go by how the type name begins, and an unmatched type keeps the empty kind.
    if (!wanted.choices.empty())
        wanted.kind = "choice";
    else if (type.rfind("PORT", 0) == 0 || type.rfind("LIST", 0) == 0)
        wanted.kind = "port";
    else if (type.rfind("FILE", 0) == 0)
        wanted.kind = "file";
    return wanted;
}

// Named options are collected as they come, while positionals share a single slot: each one
// overwrites the one before, so with several the last decides.
CommandSpec commandOf(const CLI::App& app, const std::string& name)
{
    CommandSpec command;
    command.name = name;
    command.help = app.get_description();
    for (const CLI::Option* option : app.get_options()) {
        if (option->nonpositional()) {
            command.options.push_back(completionOf(*option));
        } else {
            command.argumentChoices = choicesIn(option->get_type_name());
            // A positional without listed choices is completed as a file name.
            command.arguments = command.argumentChoices.empty() ? "file" : "choice:" + joined(command.argumentChoices);
        }
    }
    return command;
}

std::vector<CommandSpec> commandsOf(const CLI::App& app)
{
    // The tool must stay the first entry, since shellTables takes its options from front().
    std::vector<CommandSpec> commands{commandOf(app, ".")};
    // The filter that accepts everything is needed: without one, CLI11 returns only the
    // subcommands found on the current command line.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        commands.push_back(commandOf(*sub, sub->get_name()));
    return commands;
}

// Text in single quotes for bash, zsh and fish alike.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    // A single quote cannot appear inside single quotes, so the text is closed, an escaped quote
    // added and the text reopened: it's becomes 'it'\''s'.
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string valueSpec(const OptionCompletion& o)
{
    // Free text becomes "text" and not an empty string, because the scripts test for a non-empty
    // entry to learn that an option takes a value.
    return o.kind == "choice" ? "choice:" + joined(o.choices) : o.kind.empty() ? "text" : o.kind;
}

// The tables both POSIX shells use: commands, options by command ("." is
// the tool; a command takes the tool's options too), what completes each
// option's value ("COMMAND|OPTION"), and what completes each command's arguments.
std::string shellTables(const std::vector<CommandSpec>& commands)
{
    std::vector<std::string> names;
    std::string options, values, arguments;
    const CommandSpec& tool = commands.front();
    for (const CommandSpec& command : commands) {
        if (command.name != ".")
            names.push_back(command.name);
        std::vector<std::string> optionNames;
        // The command's own options come first, then the tool's, so that a lookup under the
        // command's name finds both. For a command read and a tool option --port of kind port,
        // this gives the rows '.|--port' and 'read|--port', each with the value 'port'.
        for (const CommandSpec* owner : {&command, &tool}) {
            for (const OptionCompletion& o : owner->options) {
                for (const std::string& n : o.names) {
                    optionNames.push_back(n);
                    if (o.takesValue)
                        values += "    [" + quoted(command.name + "|" + n) + "]=" + quoted(valueSpec(o)) + "\n";
                }
            }
            // Here command and tool are the same entry, and a second round would list every option
            // twice.
            if (command.name == ".")
                break;
        }
        options += "    [" + quoted(command.name) + "]=" + quoted(joined(optionNames)) + "\n";
        // A command without positionals gets no row. The scripts read the missing entry as an
        // empty string and then offer nothing.
        if (!command.arguments.empty())
            arguments += "    [" + quoted(command.name) + "]=" + quoted(command.arguments) + "\n";
    }
    // The tables are declared with local, so this text has to stand inside a shell function, and
    // ahead of the code from commandScan, which reads commands and values.
    return "    local commands=" + quoted(joined(names)) + "\n    local -A options=(\n" + options
        + "    )\n    local -A values=(\n" + values + "    )\n    local -A arguments=(\n" + arguments + "    )\n";
}

// The port names and device paths `modcfgctl ports` lists: its first column
// (COMn, or '-') and its second (the device), and the by-id links under them.
const char* const kPortsAwk = R"SH(awk -F'\t' '$1 != "" && $1 != "-" { print $1 } $2 != "" { print $2 }')SH";

// The loop of the bash and zsh scripts that finds the command among the
// words before the cursor (`words` from index `first`, the cursor's index in
// `current`), skipping options and the values they take.
std::string commandScan(const std::string& words, int first, const std::string& current)
{
    // The surrounding script must already have set command to "." and skip to empty. For modcfgctl
    // -p COM3 read, -p has an entry under '.|-p', so COM3 is skipped, and read then becomes the
    // command. A word such as --port=COM3 carries its own value and skips nothing. Once a command
    // is set, later words cannot replace it, and the spaces around $commands and $word keep part
    // of a name from matching.
    return "    for ((i = " + std::to_string(first) + "; i < " + current + "; i++)); do\n        word=${" + words
        + R"SH([i]}
        if [[ -n $skip ]]; then skip=; continue; fi
        if [[ $word == -* ]]; then
            [[ $word != *=* && -n ${values[$command|$word]} ]] && skip=1
            continue
        fi
        [[ $command == . && " $commands " == *" $word "* ]] && command=$word
    done
)SH";
}

std::string bashScript(const std::vector<CommandSpec>& commands)
{
    // The branches are tried in order: an argument of the command, a value inside a --option=value
    // word, the value of the option before the cursor, and last option or command names. In the
    // second case only the part after = is matched and the prefix is put back on the candidates. A
    // "text" value ends with no candidates instead of falling through to command names. The raw
    // strings need the SH delimiter because the shell code itself contains )".
    return std::string("# bash completion for modcfgctl (made by 'modcfgctl completion bash')\n"
                       "_modcfgctl_ports()\n{\n    \"$1\" ports 2>/dev/null | ")
        + kPortsAwk + "\n}\n\n_modcfgctl()\n{\n" + shellTables(commands)
        + R"SH(    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command=. i word skip=
)SH" + commandScan("COMP_WORDS", 1, "COMP_CWORD")
        + R"SH(    local wanted= prefix=
    if [[ $cur != -* && $command != . && ! ( $prev == -* && -n ${values[$command|$prev]} ) ]]; then
        wanted=${arguments[$command]}
        [[ -z $wanted ]] && return 0
    elif [[ $cur == --*=* ]]; then
        wanted=${values[$command|${cur%%=*}]}
        prefix=${cur%%=*}=
        cur=${cur#*=}
    elif [[ $prev == -* && -n ${values[$command|$prev]} ]]; then
        wanted=${values[$command|$prev]}
    fi
    if [[ -n $wanted ]]; then
        case $wanted in
        choice:*) COMPREPLY=($(compgen -W "${wanted#choice:}" -- "$cur")) ;;
        port) COMPREPLY=($(compgen -W "$(_modcfgctl_ports "${COMP_WORDS[0]}")" -- "$cur")) ;;
        file) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")) ;;
        *) COMPREPLY=() ;;
        esac
        [[ -n $prefix ]] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
        return 0
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${options[$command]}" -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return 0
}
complete -F _modcfgctl modcfgctl
)SH";
}

std::string zshScript(const std::vector<CommandSpec>& commands)
{
    // The scan starts at 2, not 1 as for bash, because zsh arrays count from 1 and words[1] is the
    // program. zsh does not split unquoted expansions, hence ${=...} to split lists at spaces and
    // ${(f)...} to split the port list at line ends. An option's value is looked up before the
    // command's arguments, so the word after a value-taking option is not completed as an
    // argument.
    return std::string("#compdef modcfgctl\n# zsh completion for modcfgctl (made by 'modcfgctl completion zsh')\n\n"
                       "_modcfgctl_ports()\n{\n    \"$1\" ports 2>/dev/null | ")
        + kPortsAwk + "\n}\n\n_modcfgctl()\n{\n" + shellTables(commands)
        + R"SH(    local cur=${words[CURRENT]} prev=${words[CURRENT-1]} command=. i word skip=
)SH" + commandScan("words", 2, "CURRENT")
        + R"SH(    local wanted=
    [[ $prev == -* ]] && wanted=${values[$command|$prev]}
    if [[ -z $wanted && $cur != -* && $command != . ]]; then
        wanted=${arguments[$command]}
        [[ -z $wanted ]] && return
    fi
    if [[ -n $wanted ]]; then
        case $wanted in
        choice:*) compadd -- ${=wanted#choice:} ;;
        port) compadd -- ${(f)"$(_modcfgctl_ports ${words[1]})"} ;;
        file) _files ;;
        esac
        return
    fi
    if [[ $cur == -* ]]; then
        compadd -- ${=options[$command]}
    else
        compadd -- ${=commands}
    fi
}

_modcfgctl "$@"
)SH";
}

std::string fishScript(const std::vector<CommandSpec>& commands)
{
    // The closing complete -f turns file names off everywhere; the -F entries below turn them on
    // again where a file is expected.
    std::string out = "# fish completion for modcfgctl (made by 'modcfgctl completion fish')\n"
                      "function __modcfgctl_ports\n    command modcfgctl ports 2>/dev/null | "
        + std::string(kPortsAwk) + "\nend\ncomplete -c modcfgctl -f\n";
    for (const CommandSpec& command : commands) {
        // The tool's entries get no condition, so fish offers its options after any command as
        // well. That is why this loop needs only each command's own options, unlike shellTables.
        const std::string when = command.name == "." ? std::string()
                                                     : " -n " + quoted("__fish_seen_subcommand_from " + command.name);
        if (command.name != ".")
            out += "complete -c modcfgctl -n __fish_use_subcommand -a " + quoted(command.name) + " -d "
                + quoted(command.help.substr(0, command.help.find('\n'))) + "\n";
        if (command.arguments == "file")
            out += "complete -c modcfgctl" + when + " -F\n";
        else if (!command.argumentChoices.empty())
            out += "complete -c modcfgctl" + when + " -x -a " + quoted(joined(command.argumentChoices)) + "\n";
        for (const OptionCompletion& o : command.options) {
            out += "complete -c modcfgctl" + when;
            // Names still have their dashes, and a length above 2 marks a long one: "--port" gives
            // -l port and "-p" gives -s p.
            for (const std::string& n : o.names)
                out += n.size() > 2 ? " -l " + n.substr(2) : " -s " + n.substr(1);
            // -x demands a value and keeps file names out, while -r -F demands one and allows
            // them. A flag gets neither.
            if (o.kind == "choice")
                out += " -x -a " + quoted(joined(o.choices));
            else if (o.kind == "port")
                out += " -x -a '(__modcfgctl_ports)'";
            else if (o.kind == "file")
                out += " -r -F";
            else if (o.takesValue)
                out += " -x";
            // Only the first line of the help is used; without a line break, find returns npos and
            // substr takes the whole text.
            out += " -d " + quoted(o.help.substr(0, o.help.find('\n'))) + "\n";
        }
    }
    return out;
}

int runCompletion(const Context& c, const CLI::App& app, const std::string& shell)
{
    return guarded(c, [&] {
        // The tables are built when the command runs, not when it is registered, so commands added
        // after this one are included.
        const std::vector<CommandSpec> commands = commandsOf(app);
        // Any name other than bash and zsh gets the fish script; the IsMember check on the option
        // admits only the three.
        c.reporter.data(shell == "bash"      ? bashScript(commands)
                            : shell == "zsh" ? zshScript(commands)
                                             : fishScript(commands));
        return 0;
    });
}

} // namespace

void addCompletionCommand(CLI::App& app, Context& c)
{
    // The option writes to this string during parsing and the callback reads it later, both after
    // this function has returned. The copy of the pointer in the callback keeps the string alive.
    const auto shell = std::make_shared<std::string>();
    auto* completion = app.add_subcommand("completion", "print the shell completion script for bash, zsh or fish");
    // The name has no dashes, so this is a positional. IsMember also puts its list in the option's
    // type name, where choicesIn finds it, so the completion command completes its own argument.
    completion->add_option("SHELL", *shell, "bash, zsh or fish")
        ->required()
        ->check(CLI::IsMember(std::vector<std::string>{"bash", "zsh", "fish"}));
    CLI::App* tool = &app;
    bindCommand(*completion, c, [shell, tool](const Context& c) { return runCompletion(c, *tool, *shell); });
}

} // namespace modcfg::ctl
