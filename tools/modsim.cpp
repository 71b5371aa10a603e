// modsim: a simulated module on a pseudo-terminal, published as COMn in the
// user's port directory. Prints "COMn <device>", then each request it gets,
// until interrupted.

#include "ModuleSimulator.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>

using modcfg::sim::bytesFromHex;
using modcfg::sim::editionFromOption;
using modcfg::sim::Fault;
using modcfg::sim::FaultArgument;
using modcfg::sim::faults;
using modcfg::sim::faultValueFromText;
using modcfg::sim::ModuleSimulator;
using modcfg::sim::ModuleSimulatorOptions;
using modcfg::sim::numberFromText;

namespace {

// Written by the signal handler and polled by serve(); volatile sig_atomic_t is a type that a
// handler may write.
volatile std::sig_atomic_t gStop = 0;

void onSignal(int)
{
    gStop = 1;
}

// Ends with the heading "Faults:" because usage() appends one line for each fault.
const char* const kUsage
    = "Usage: modsim [options]\n"
      "A simulated module on a pseudo-terminal, published as COMn in the port directory.\n"
      "Prints \"COMn <device>\", then each request it receives, until interrupted.\n"
      "\n"
      "  --port N           publish as COMN (default: the lowest free number)\n"
      "  --dir DIR          port directory (default: $XDG_RUNTIME_DIR/modcfg or /tmp/modcfg-<uid>)\n"
      "  --edition E        standard (299-byte block) or bw (301, default);\n"
      "                     bandwidth is another name for bw\n"
      "  --model M          model of the identity (with --version)\n"
      "  --version V        version of the identity\n"
      "  --block-hex HEX    the block that AAFA1 serves\n"
      "  --no-request-pacing  take requests as fast as the tool writes them, not at\n"
      "                     %BAUD% baud\n"
      "  --vanish-after MS  the device goes away after MS\n"
      "\n"
      "Faults:\n";

// "  --delay MS         wait before each reply"
std::string optionLine(const std::string& option, const std::string& help)
{
    constexpr std::size_t kHelpColumn = 21;
    std::string line = "  " + option;
    // Pads to column 21 and keeps at least two spaces. "  --delay MS" has 12 characters and gets 9
    // spaces; from 20 characters on, the gap is two and the help moves to the right.
    line += line.size() + 1 < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : std::string("  ");
    return line + help + "\n";
}

std::string usage()
{
    std::string text = kUsage;
    const std::string mark = "%BAUD%";
    // The mark has to stay in kUsage: without it find() gives npos and replace() throws.
    text.replace(text.find(mark), mark.size(), std::to_string(modcfg::kBaudRate));
    for (const Fault& fault : faults())
        text += optionLine(faultOption(fault), fault.help);
    return text;
}

// Pacing is off by default in ModuleSimulatorOptions but on for this program, until
// --no-request-pacing clears it.
ModuleSimulatorOptions withPacedRequests()
{
    ModuleSimulatorOptions options;
    options.paceRequests = true;
    return options;
}

// What the command line asks for. The steps are kept as functions because no simulator exists
// during parsing; main() runs them in the order given, so a later --block-hex replaces an earlier
// one.
struct Settings {
    ModuleSimulatorOptions options = withPacedRequests();
    std::string model;
    std::string version;
    std::vector<std::function<void(ModuleSimulator&)>> steps; // the block and the faults
    // Negative means that the device does not vanish on its own.
    long vanishAfterMs = -1;
};

std::string escaped(const std::string& bytes)
{
    std::ostringstream out;
    for (unsigned char c : bytes) {
        // Printable ASCII goes out as it is, anything else as two hex digits: a carriage return,
        // 0x0D, becomes \x0d. The two halves are written separately to keep the leading zero.
        if (c >= 0x20 && c < 0x7F)
            out << c;
        else
            out << "\\x" << std::hex << (c >> 4) << (c & 0xF) << std::dec;
    }
    return out.str();
}

modcfg::Edition toEdition(const std::string& text)
{
    if (const std::optional<modcfg::Edition> edition = editionFromOption(text))
        return *edition;
    throw std::invalid_argument("unknown edition: " + text);
}

// A fault's option, "--no-reply" or "--delay" and its value; nothing for
// any other name.
const Fault* faultOfOption(const std::string& name)
{
    for (const Fault& fault : faults()) {
        if (name == std::string("--") + fault.name)
            return &fault;
    }
    return nullptr;
}

// Tells parseArguments() whether the next argument is a value. An unknown name is no flag, so it
// is reported as missing a value when it stands last and as an unknown option otherwise.
bool isFlag(const std::string& name)
{
    const Fault* fault = faultOfOption(name);
    return name == "--no-request-pacing" || (fault && fault->argument == FaultArgument::None);
}

// Call only for a name that isFlag() accepted: the fault is then known to exist, and its pointer
// is used without a check.
void applyFlag(Settings& s, const std::string& name)
{
    if (name == "--no-request-pacing")
        s.options.paceRequests = false;
    else
        s.steps.push_back([fault = std::string(faultOfOption(name)->name)](ModuleSimulator& m) { m.setFault(fault); });
}

// Values are converted here, not when the steps run, so a conversion that throws ends in the usage
// text and exit code 2 before a port is created.
void applyOption(Settings& s, const std::string& name, const std::string& value)
{
    if (name == "--port")
        s.options.port = static_cast<unsigned>(numberFromText(value));
    else if (name == "--dir")
        s.options.portDirectory = value;
    else if (name == "--edition")
        s.options.edition = toEdition(value);
    else if (name == "--model")
        s.model = value;
    else if (name == "--version")
        s.version = value;
    else if (name == "--vanish-after")
        s.vanishAfterMs = numberFromText(value);
    else if (name == "--block-hex")
        s.steps.push_back([b = bytesFromHex(value)](ModuleSimulator& m) { m.setBlock(b); });
    else if (const Fault* fault = faultOfOption(name))
        s.steps.push_back([named = std::string(fault->name),
                           v = faultValueFromText(*fault, value)](ModuleSimulator& m) { m.setFault(named, v); });
    else
        throw std::invalid_argument("unknown option: " + name);
}

Settings parseArguments(int argc, char** argv)
{
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (isFlag(name)) {
            applyFlag(s, name);
            continue;
        }
        if (i + 1 >= argc)
            throw std::invalid_argument("missing value for " + name);
        // Takes the value along with the name, whatever it looks like, even when it starts with
        // dashes.
        applyOption(s, name, argv[++i]);
    }
    return s;
}

void serve(ModuleSimulator& module, long vanishAfterMs)
{
    const auto start = std::chrono::steady_clock::now();
    std::size_t printed = 0;
    while (!gStop) {
        // Waits for one request more than were printed, so after 3 it waits for the fourth. The
        // limit of 100 ms bounds how late a signal or the time to vanish is noticed.
        module.waitForRequests(printed + 1, std::chrono::milliseconds(100));
        const auto requests = module.requests();
        // The printed count is an index into the full log, which holds as long as nothing clears
        // the log while this loop runs.
        for (; printed < requests.size(); ++printed)
            std::cout << "request: " << escaped(requests[printed]) << std::endl;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // Time counts from the start of this function. The check of vanished() makes this happen
        // once; the loop then goes on until a signal comes.
        if (vanishAfterMs >= 0 && !module.vanished() && elapsed >= std::chrono::milliseconds(vanishAfterMs)) {
            module.vanish();
            std::cout << "vanished" << std::endl;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Looked for ahead of the parsing, so help is shown even beside options that are wrong.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << usage();
            return 0;
        }
    }
    Settings settings;
    try {
        settings = parseArguments(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "modsim: " << e.what() << "\n" << usage();
        return 2;
    }
    // Installed before the port exists, so that an interrupt ends serve() normally and the
    // simulator's destructor removes the link.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        ModuleSimulator module(settings.options);
        if (!settings.model.empty() || !settings.version.empty())
            module.setIdentity(settings.model, settings.version);
        // Runs before the COM line is printed, so a program that waits for that line finds the
        // block and the faults in place.
        for (const auto& step : settings.steps)
            step(module);
        std::cout << "COM" << module.port() << " " << module.devicePath() << std::endl;
        serve(module, settings.vanishAfterMs);
    } catch (const std::exception& e) {
        // A failure at this stage, such as a port that is taken, gives exit code 1 without the
        // usage text, while a wrong command line gives 2.
        std::cerr << "modsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
