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
using modcfg::sim::ModuleSimulator;
using modcfg::sim::ModuleSimulatorOptions;
using modcfg::sim::RawReplyMode;

namespace {

volatile std::sig_atomic_t gStop = 0;

void onSignal(int)
{
    gStop = 1;
}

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
      "  --no-reply         answer nothing\n"
      "  --delay MS         wait before each reply\n"
      "  --delay-next MS    wait before the next reply only (on top of --delay)\n"
      "  --store-time MS    answer a write MS after it arrived (the time to store it)\n"
      "  --doubled          send every reply twice, back to back\n"
      "  --refuse-writes    answer ERR to every write and keep the old block\n"
      "  --no-request-pacing  take requests as fast as the tool writes them, not at\n"
      "                     %BAUD% baud\n"
      "  --split MS         split each reply in two with a pause of MS\n"
      "  --lower-ok         answer \"ok\" instead of \"OK\"\n"
      "  --raw HEX          answer the next request with these bytes\n"
      "  --raw-all HEX      answer every request with these bytes\n"
      "  --noise            stream noise without pause\n"
      "  --ack-no-store     answer OK to a write but keep the old block\n"
      "  --fall-silent-on-write  store no write and answer nothing from the first write on\n"
      "  --silent-after N   answer nothing after the first N requests\n"
      "  --vanish-after MS  the device goes away after MS\n";

std::string usage()
{
    std::string text = kUsage;
    const std::string mark = "%BAUD%";
    text.replace(text.find(mark), mark.size(), std::to_string(modcfg::kBaudRate));
    return text;
}

ModuleSimulatorOptions withPacedRequests()
{
    ModuleSimulatorOptions options;
    options.paceRequests = true;
    return options;
}

struct Settings {
    ModuleSimulatorOptions options = withPacedRequests();
    std::string model;
    std::string version;
    std::vector<std::function<void(ModuleSimulator&)>> faults;
    long vanishAfterMs = -1;
};

std::string escaped(const std::string& bytes)
{
    std::ostringstream out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F)
            out << c;
        else
            out << "\\x" << std::hex << (c >> 4) << (c & 0xF) << std::dec;
    }
    return out.str();
}

long toNumber(const std::string& text)
{
    std::size_t used = 0;
    const long value = std::stol(text, &used);
    if (used != text.size() || value < 0)
        throw std::invalid_argument("not a number: " + text);
    return value;
}

modcfg::Edition toEdition(const std::string& text)
{
    if (const std::optional<modcfg::Edition> edition = editionFromOption(text))
        return *edition;
    throw std::invalid_argument("unknown edition: " + text);
}

void applyOption(Settings& s, const std::string& name, const std::string& value)
{
    using std::chrono::milliseconds;
    if (name == "--port")
        s.options.port = static_cast<unsigned>(toNumber(value));
    else if (name == "--dir")
        s.options.portDirectory = value;
    else if (name == "--edition")
        s.options.edition = toEdition(value);
    else if (name == "--model")
        s.model = value;
    else if (name == "--version")
        s.version = value;
    else if (name == "--vanish-after")
        s.vanishAfterMs = toNumber(value);
    else if (name == "--block-hex")
        s.faults.push_back([b = bytesFromHex(value)](ModuleSimulator& m) { m.setBlock(b); });
    else if (name == "--delay")
        s.faults.push_back([d = milliseconds(toNumber(value))](ModuleSimulator& m) { m.setReplyDelay(d); });
    else if (name == "--delay-next")
        s.faults.push_back([d = milliseconds(toNumber(value))](ModuleSimulator& m) { m.setNextReplyDelay(d); });
    else if (name == "--store-time")
        s.faults.push_back([d = milliseconds(toNumber(value))](ModuleSimulator& m) { m.setStoreTime(d); });
    else if (name == "--split")
        s.faults.push_back([d = milliseconds(toNumber(value))](ModuleSimulator& m) { m.setSplitReply(d); });
    else if (name == "--silent-after")
        s.faults.push_back(
            [n = static_cast<std::size_t>(toNumber(value))](ModuleSimulator& m) { m.setSilentAfter(n); });
    else if (name == "--raw")
        s.faults.push_back([b = bytesFromHex(value)](ModuleSimulator& m) { m.setRawReply(b, RawReplyMode::Next); });
    else if (name == "--raw-all")
        s.faults.push_back([b = bytesFromHex(value)](ModuleSimulator& m) { m.setRawReply(b, RawReplyMode::All); });
    else
        throw std::invalid_argument("unknown option: " + name);
}

bool applyFlag(Settings& s, const std::string& name)
{
    if (name == "--no-reply")
        s.faults.push_back([](ModuleSimulator& m) { m.setNoReply(true); });
    else if (name == "--lower-ok")
        s.faults.push_back([](ModuleSimulator& m) { m.setLowerCaseOk(true); });
    else if (name == "--noise")
        s.faults.push_back([](ModuleSimulator& m) { m.setNoise(true); });
    else if (name == "--ack-no-store")
        s.faults.push_back([](ModuleSimulator& m) { m.setAckWithoutStore(true); });
    else if (name == "--doubled")
        s.faults.push_back([](ModuleSimulator& m) { m.setDoubledReply(true); });
    else if (name == "--refuse-writes")
        s.faults.push_back([](ModuleSimulator& m) { m.setRefuseWrites(true); });
    else if (name == "--no-request-pacing")
        s.options.paceRequests = false;
    else if (name == "--fall-silent-on-write")
        s.faults.push_back([](ModuleSimulator& m) { m.setFallSilentOnWrite(true); });
    else
        return false;
    return true;
}

Settings parseArguments(int argc, char** argv)
{
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (applyFlag(s, name))
            continue;
        if (i + 1 >= argc)
            throw std::invalid_argument("missing value for " + name);
        applyOption(s, name, argv[++i]);
    }
    return s;
}

void serve(ModuleSimulator& module, long vanishAfterMs)
{
    const auto start = std::chrono::steady_clock::now();
    std::size_t printed = 0;
    while (!gStop) {
        module.waitForRequests(printed + 1, std::chrono::milliseconds(100));
        const auto requests = module.requests();
        for (; printed < requests.size(); ++printed)
            std::cout << "request: " << escaped(requests[printed]) << std::endl;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (vanishAfterMs >= 0 && !module.vanished() && elapsed >= std::chrono::milliseconds(vanishAfterMs)) {
            module.vanish();
            std::cout << "vanished" << std::endl;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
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
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        ModuleSimulator module(settings.options);
        if (!settings.model.empty() || !settings.version.empty())
            module.setIdentity(settings.model, settings.version);
        for (const auto& apply : settings.faults)
            apply(module);
        std::cout << "COM" << module.port() << " " << module.devicePath() << std::endl;
        serve(module, settings.vanishAfterMs);
    } catch (const std::exception& e) {
        std::cerr << "modsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
