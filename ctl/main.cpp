// modcfgctl: scripted, verified programming of the module from the command line.

#include "Batch.h"
#include "Commands.h"
#include "Line.h"
#include "ModuleLink.h"
#include "Udev.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace {

using namespace modcfg::ctl;

// The help's footer: the exit statuses from their table, then the rest.
std::string footer()
{
    std::string text = "Exit status:\n";
    for (const modcfg::exchange::ExitStatus& status : modcfg::exchange::exitStatuses()) {
        std::string code = std::to_string(static_cast<int>(status.code));
        std::string name = status.name;
        code.resize(5, ' ');
        name.resize(19, ' ');
        text += "  " + code + name + status.meaning + "\n";
    }
    return text
        + "\n"
          "Plans:\n"
          "  JSON (plan version 2: tones \"none\", \"CTCSS 97.4\" in hertz, \"DCS 023N\"; version 1 files with\n"
          "  CTCSS list positions are still read), our CSV (Channel,TX MHz,RX MHz) or CHIRP's CSV; a regular file\n"
          "  of at most 16 MiB, or '-' for standard input. Written plans: --format json|chirp-csv|csv, else a .csv\n"
          "  file is CHIRP's CSV and anything else JSON. CHIRP files: rows outside Locations 1 to 16 or with a\n"
          "  Mode other than FM/NFM are skipped with a warning; frequencies are rounded to the module's 100 Hz\n"
          "  steps with a warning (at most 50 Hz; --strict refuses); Duplex off transmits on the receive\n"
          "  frequency; a Location given twice takes the later row; a file with no usable row is exit 3.\n"
          "\n"
          "Environment:\n"
          "  MODCFG_PORT     the port when -p is not given\n"
          "  XDG_STATE_HOME  backups go to $XDG_STATE_HOME/modcfg/backups (default ~/.local/state/modcfg/backups)\n"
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
        + std::to_string(modcfg::kBaudRate) + "n81,local\n";
}

void addGlobals(CLI::App& app, Globals& g)
{
    app.add_option("-p,--port", g.port, "COMn, n, a device path (/dev/ttyUSB0, /dev/serial/by-id/...), or a network serial server: rfc2217://HOST:PORT, socket://HOST:PORT")
        ->envname("MODCFG_PORT")
        ->type_name("PORT");
    app.add_option("--edition", g.edition, "auto (from the block's length, 299 or 301 bytes), standard or bw")
        ->check(CLI::IsMember({"auto", "standard", "bw"}))
        ->type_name("EDITION");
    app.add_option("--trace", g.traceFile, "write every byte both ways to FILE ('-': stderr), with times, in hex and text")
        ->type_name("FILE");
    app.add_option("--timeout", g.timeoutMs,
                   "wait at most MS for each reply (default: the exchange's bytes at " + std::to_string(modcfg::kBaudRate)
                       + " baud + " + std::to_string(modcfg::kReplySilence.count()) + " ms + "
                       + std::to_string(modcfg::exchange::kDefaultMargin.count()) + " ms)")
        ->check(CLI::Range(1, 600000))
        ->type_name("MS");
    app.add_option("--retries", g.retries, "attempts after the first for exchanges that change nothing (default 1)")
        ->check(CLI::Range(0, 10))
        ->type_name("N");
    app.add_option("--tones-from", g.tonesFrom,
                   "CHIRP plans whose rows differ in tones: take the tones (and Mode) of Location N (any row, 0 and "
                   "beyond 16 too)")
        ->check(CLI::Range(0, 999999))
        ->type_name("N");
    app.add_flag("--strict", g.strict,
                 "CHIRP plans: refuse a frequency off the module's 100 Hz steps instead of rounding it (at most 50 Hz)");
    app.add_flag("-q,--quiet", g.quiet, "no messages on stderr, only errors");
    app.add_flag("-v,--verbose", g.verbose, "say each step");
    app.add_flag("--json", g.json, "print the result, or the error, as one JSON document on stdout");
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

std::string formatHelp()
{
    return "format of the plan read: json, csv (our channel table) or chirp-csv (default: from the file name and "
           "content)";
}

std::string outputFormatHelp()
{
    return "format of the plan written: json, chirp-csv or csv (our channel table); default: .csv is CHIRP's CSV, "
           "anything else json";
}

} // namespace

// Output that could not be written is an error: help and version too.
int checkedExit(const CLI::App& app, const CLI::Error& e)
{
    const int status = app.exit(e);
    std::cout.flush();
    if (std::cout)
        return status;
    std::cerr << "modcfgctl: Cannot write standard output.\n";
    return static_cast<int>(modcfg::exchange::ExitCode::FileError);
}

int main(int argc, char** argv)
{
    // A closed stdout is a write error to report, not a signal that ends the process.
    std::signal(SIGPIPE, SIG_IGN);
    InterruptWatch interrupts;
    Globals g;
    CLI::App app("Reads, writes and verifies the radio module's settings over a serial port. Every write is\n"
                 "checked, backed up first, read back and compared field by field.",
                 "modcfgctl");
    app.set_version_flag("--version", std::string("modcfgctl ") + MODCFG_VERSION);
    app.set_help_all_flag("--help-all", "Print the help of every command and exit (help2man --help-option=--help-all)");
    app.footer(footer());
    app.require_subcommand(1);
    app.fallthrough();
    addGlobals(app, g);

    ReadArgs readArgs;
    WriteArgs writeArgs;
    PlanArgs planArgs;
    ConvertArgs convertArgs;
    DiffArgs diffArgs;
    bool yes = false;
    int level = 0;
    bool allPorts = false;

    auto* ports = app.add_subcommand("ports", "list the serial ports: COM name, device, by-id link, USB id, access, holder");
    auto* identify = app.add_subcommand("identify", "print the module's model and version");
    auto* read = app.add_subcommand("read", "read the module's settings as a channel plan");
    read->add_option("-o,--output", readArgs.output, "save to FILE instead of printing ('-': stdout)")->type_name("FILE");
    read->add_option("--format", readArgs.format, outputFormatHelp())->check(CLI::IsMember({"json", "csv", "chirp-csv"}));
    auto* write = app.add_subcommand("write", "write a channel plan: check, back up, write, read back and compare");
    write->add_option("FILE", writeArgs.file, "the plan ('-': standard input)")->required();
    write->add_option("--format", writeArgs.format, formatHelp())->check(CLI::IsMember({"json", "csv", "chirp-csv"}));
    write->add_flag("--dry-run", writeArgs.dryRun, "print the request and what would change; send no write");
    write->add_flag("--no-backup", writeArgs.noBackup, "do not save a backup first");
    write->add_flag("--no-verify", writeArgs.noVerify, "do not read back and compare");
    write->add_flag("--force", writeArgs.force, "write a plan that names another model");
    write->add_flag("--always", writeArgs.always, "write (and back up) even when the module holds the plan already");
    auto* verify = app.add_subcommand("verify", "compare the module with a plan: exit 0 when equal, 1 with the differences");
    verify->add_option("FILE", planArgs.file, "the plan ('-': standard input)")->required();
    verify->add_option("--format", planArgs.format, formatHelp())->check(CLI::IsMember({"json", "csv", "chirp-csv"}));
    auto* reset = app.add_subcommand("reset", "back up, restore the factory parameters, read back and print them");
    reset->add_flag("--yes", yes, "really restore (without it nothing is sent, exit 2)");
    auto* volume = app.add_subcommand("volume", "set the volume");
    volume->add_option("N", level, "0 to 4")->required()->check(CLI::Range(0, 4));
    auto* doctor = app.add_subcommand("doctor", "check the port (or every port) and say what to fix");
    doctor->add_flag("--all", allPorts, "check every port present");
    auto* lint = app.add_subcommand("lint", "check a plan file: exit 0 when valid, 3 with its problems");
    lint->add_option("FILE", planArgs.file, "the plan ('-': standard input)")->required();
    lint->add_option("--format", planArgs.format, formatHelp())->check(CLI::IsMember({"json", "csv", "chirp-csv"}));
    auto* convert = app.add_subcommand("convert", "convert a plan file to another format (OUT '-' is stdout)");
    convert->add_option("IN", convertArgs.input, "the plan to read ('-': standard input)")->required();
    convert->add_option("OUT", convertArgs.output, "the file to write")->required();
    convert->add_option("--from", convertArgs.from, "format of IN")->check(CLI::IsMember({"json", "csv", "chirp-csv"}));
    convert->add_option("--format", convertArgs.to, outputFormatHelp())->check(CLI::IsMember({"json", "csv", "chirp-csv"}));
    auto* diff = app.add_subcommand("diff", "compare two plans, each a file or 'port': exit 0 when equal, 1 when not");
    diff->add_option("A", diffArgs.left, "a plan file or 'port'")->required();
    diff->add_option("B", diffArgs.right, "a plan file or 'port'")->required();
    diff->add_option("--format", diffArgs.format, formatHelp())->check(CLI::IsMember({"json", "csv", "chirp-csv"}));
    UdevArgs udevArgs;
    auto* udev = addUdevCommand(app, udevArgs);

    BatchArgs batchArgs;
    auto* batch = app.add_subcommand("batch", "write a plan to many modules at once: each backed up, written, read back and "
                                              "compared; exit 0 when all were verified, 1 when any failed");
    batch->add_option("PLAN", batchArgs.plan, "the plan")->required();
    batch->add_option("--format", batchArgs.format, formatHelp())->check(CLI::IsMember({"json", "csv", "chirp-csv"}));
    auto* batchPorts = batch->add_option("--ports", batchArgs.portLists, "the ports, comma-separated, each as -p takes it")
                           ->type_name("LIST");
    batch->add_flag("--all", batchArgs.all, "every port present whose module answers (the others are skipped and listed)")
        ->excludes(batchPorts);
    auto* batchWatch = batch->add_flag("--watch", batchArgs.watch,
                    "program ports as they appear (and again when they come back), until Ctrl-C or --count");
    batch->add_option("--count", batchArgs.count, "with --watch: end after N modules")->check(CLI::Range(1, 1000000))->type_name("N")->needs(batchWatch);
    batch->add_option("--report", batchArgs.report, "append one JSON line per module, and a summary, to FILE")->type_name("FILE");
    batch->add_flag("--stop-on-fail", batchArgs.stopOnFail, "start no more modules after the first failure");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return checkedExit(app, e);
    } catch (const CLI::CallForAllHelp& e) {
        return checkedExit(app, e);
    } catch (const CLI::CallForVersion& e) {
        return checkedExit(app, e);
    } catch (const CLI::ParseError& e) {
        const Reporter reporter(g.json || jsonAsked(argc, argv), false, false);
        return reporter.fail({modcfg::exchange::ExitCode::Usage, e.what(), "Run 'modcfgctl --help' for the usage."});
    }

    auto run = [&](const Context& c) {
        if (*ports) return runPorts(c);
        if (*identify) return runIdentify(c);
        if (*read) return runRead(c, readArgs);
        if (*write) return runWrite(c, writeArgs);
        if (*verify) return runVerify(c, planArgs);
        if (*reset) return runReset(c, yes);
        if (*volume) return runVolume(c, level);
        if (*doctor) return runDoctor(c, allPorts);
        if (*lint) return runLint(c, planArgs);
        if (*convert) return runConvert(c, convertArgs);
        if (*diff) return runDiff(c, diffArgs);
        if (*batch) return runBatch(c, batchArgs);
        if (*udev) return runUdev(c, udevArgs);
        return 2;
    };
    TraceOutput trace(g.traceFile);
    Reporter reporter(g.json, g.quiet, g.verbose);
    reporter.settleBeforeResult([&trace] { return trace.close(); });
    const Context c{g, reporter, &interrupts, &trace};
    return finishOutputs(c, run(c));
}

