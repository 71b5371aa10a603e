#include "CommandLine.h"

#include "CommandSupport.h"
#include "Line.h"
#include "OutputFile.h"
#include "RecordSupport.h"
#include "Suggest.h"

#include <iostream>
#include <sstream>

namespace modcfg::ctl {

namespace {

// "json|chirp-csv|csv": the formats a written plan may be given.
std::string writtenFormatNames()
{
    std::string names;
    for (const plan::Format& format : plan::writtenFormats())
        names += (names.empty() ? "" : "|") + format.name();
    return names;
}

// A paragraph of the help's footer: lines of at most 108 characters, indented by two.
std::string wrapped(const std::string& text)
{
    constexpr std::size_t kWidth = 108;
    std::istringstream words(text);
    std::string out, line, word;
    while (words >> word) {
        if (!line.empty() && line.size() + 1 + word.size() > kWidth - 2) {
            out += "  " + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return line.empty() ? out : out + "  " + line + "\n";
}

// The help's footer: the exit statuses from their table, then the rest.
std::string footer()
{
    std::string text = "Exit status:\n";
    for (const exchange::ExitStatus& status : exchange::exitStatuses()) {
        std::string code = std::to_string(static_cast<int>(status.code));
        std::string name = status.name;
        code.resize(5, ' ');
        name.resize(19, ' ');
        text += "  " + code + name + status.meaning + "\n";
    }
    return text
        + "\n"
          "Plans:\n"
        + wrapped(
               "JSON (plan version 2: tones \"none\", \"CTCSS 97.4\" in hertz, \"DCS 023N\"; version 1 files with "
               "CTCSS list positions are still read), our CSV (Channel,TX MHz,RX MHz) or CHIRP's CSV; a regular file "
               "of at most 16 MiB, or '-' for standard input. Written plans: --format "
               + writtenFormatNames() + ", else " + outputFormatDefaults("a file named ", " and anything else ", true)
               + ". CHIRP files: rows outside Locations 1 to 16 or with a Mode other than FM/NFM are skipped with "
                 "a warning; frequencies are rounded to the module's 100 Hz steps with a warning (at most 50 Hz; "
                 "--strict refuses); Duplex off transmits on the receive frequency; a Location given twice takes "
                 "the later row; a file with no usable row is exit 3.")
        + "\n"
          "Environment:\n"
          "  MODCFG_PORT     the port when -p is not given\n"
          "  MODCFG_RECORDS  where production records go when --records is not given\n"
          "  MODCFG_OPERATOR the operator named in records when --operator is not given\n"
          "  XDG_STATE_HOME  backups go to $XDG_STATE_HOME/modcfg/backups when it is an absolute path, else to\n"
          "  HOME            $HOME/.local/state/modcfg/backups; without an absolute HOME a write needs --no-backup\n"
          "\n"
          "Examples:\n"
          "  modcfgctl ports\n"
          "  modcfgctl -p /dev/ttyUSB0 read -o module.json\n"
          "  modcfgctl -p COM1 write module.json --dry-run\n"
          "  modcfgctl -p COM1 write module.json\n"
          "  modcfgctl batch module.json --watch --report day.jsonl\n"
          "  modcfgctl -p rfc2217://bench2:4001 write module.json\n"
          "  modcfgctl -p socket://[fd00::12]:4002 identify\n"
          "  ln -s rfc2217://bench2:4001 \"$XDG_RUNTIME_DIR/modcfg/COM5\"   (then -p COM5, and COM5 in the window)\n"
          "  ser2net on bench2 (/etc/ser2net.yaml), one RFC 2217 accepter in front of an adapter:\n"
          "    connection: &m1\n"
          "      accepter: telnet(rfc2217),tcp,4001\n"
          "      connector: serialdev,/dev/ttyUSB0,"
        + std::to_string(kBaudRate) + "n81,local\n";
}

// Whether --json is among the arguments: a parse error stops CLI11 before
// it has set every flag, and the error must come as JSON all the same.
bool jsonAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--")
            return false;
        if (argument == "--json")
            return true;
    }
    return false;
}

// Output that could not be written is an error: help and version too. A
// reader that stops early (--help | head) ends the program quietly.
int checkedExit(const CLI::App& app, const CLI::Error& e)
{
    std::ostringstream out;
    const int status = app.exit(e, out, std::cerr);
    try {
        exchange::OutputFile standardOutput = exchange::OutputFile::standardOutput();
        standardOutput.write(out.str());
        standardOutput.commit();
    } catch (const exchange::OutputError& error) {
        Reporter(false, false, false).error(error.failure());
        return static_cast<int>(exchange::ExitCode::FileError);
    }
    return status;
}

} // namespace

void setUpCommandLine(CLI::App& app, Globals& g)
{
    app.name("modcfgctl");
    app.description("Reads, writes and verifies the radio module's settings over a serial port. Every write is\n"
                    "checked, backed up first, read back and compared field by field.");
    app.set_version_flag("--version", std::string("modcfgctl ") + MODCFG_VERSION);
    app.set_help_all_flag("--help-all", "Print the help of every command and exit (help2man --help-option=--help-all)");
    // Given as a function, which the commands added later do not inherit:
    // their help is theirs alone, and the tool's help keeps the exit statuses.
    app.footer([] {
        std::string text = footer();
        text.pop_back(); // CLI11 puts a line break after it
        return text;
    });
    app.require_subcommand(1);
    app.fallthrough();
    addLinkOptions(app, g);
    addPlanReadOptions(app, g);
    addOutputOptions(app, g);
    addRecordOptions(app, g);
}

int parseAndRun(CLI::App& app, Context& c, int argc, char** argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return checkedExit(app, e);
    } catch (const CLI::CallForAllHelp& e) {
        return checkedExit(app, e);
    } catch (const CLI::CallForVersion& e) {
        return checkedExit(app, e);
    } catch (const CLI::ParseError& e) {
        const Reporter reporter(c.globals.json || jsonAsked(argc, argv), false, false);
        if (const std::optional<UnknownWord> unknown = unknownWord(app,
                                                                   std::vector<std::string>(argv + 1, argv + argc)))
            return reporter.fail({exchange::ExitCode::Usage, unknown->message, unknown->hint});
        return reporter.fail({exchange::ExitCode::Usage, e.what(), "Run 'modcfgctl --help' for the usage."});
    }
    return c.status;
}

} // namespace modcfg::ctl
