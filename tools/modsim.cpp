// modsim: a simulated module on a pseudo-terminal, published as COMn in the
// user's port directory. Prints "COMn <device>", then each request it gets,
// until interrupted.

#include "ModuleSimulator.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>

namespace {

volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

const char* const kUsage =
    "Usage: modsim [options]\n"
    "A simulated module on a pseudo-terminal, published as COMn in the port directory.\n"
    "Prints \"COMn <device>\", then each request it receives, until interrupted.\n"
    "\n"
    "  --port N           publish as COMN (default: the lowest free number)\n"
    "  --dir DIR          port directory (default: $XDG_RUNTIME_DIR/modcfg or /tmp/modcfg-<uid>)\n"
    "  --edition E        standard (299-byte block) or bandwidth (301, default)\n"
    "  --model M          model of the identity (with --version)\n"
    "  --version V        version of the identity\n"
    "  --block-hex HEX    the block that AAFA1 serves\n"
    "  --no-reply         answer nothing\n"
    "  --delay MS         wait before each reply\n"
    "  --split MS         split each reply in two with a pause of MS\n"
    "  --lower-ok         answer \"ok\" instead of \"OK\"\n"
    "  --raw HEX          answer the next request with these bytes\n"
    "  --raw-all HEX      answer every request with these bytes\n"
    "  --noise            stream noise without pause\n"
    "  --ack-no-store     answer OK to a write but keep the old block\n"
    "  --fall-silent-on-write  store no write and answer nothing from the first write on\n"
    "  --silent-after N   answer nothing after the first N requests\n"
    "  --vanish-after MS  the device goes away after MS\n";

struct Settings {
    ModuleSimulatorOptions options;
    std::string model;
    std::string version;
    std::vector<std::function<void(ModuleSimulator&)>> faults;
    long vanishAfterMs = -1;
};

std::string Escaped(const std::string& bytes)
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

long ToNumber(const std::string& text)
{
    std::size_t used = 0;
    const long value = std::stol(text, &used);
    if (used != text.size() || value < 0)
        throw std::invalid_argument("not a number: " + text);
    return value;
}

modcfg::Edition ToEdition(const std::string& text)
{
    if (text == "standard")
        return modcfg::Edition::Standard;
    if (text == "bandwidth")
        return modcfg::Edition::Bandwidth;
    throw std::invalid_argument("unknown edition: " + text);
}

void ApplyOption(Settings& s, const std::string& name, const std::string& value)
{
    using std::chrono::milliseconds;
    if (name == "--port") s.options.port = static_cast<unsigned>(ToNumber(value));
    else if (name == "--dir") s.options.portDirectory = value;
    else if (name == "--edition") s.options.edition = ToEdition(value);
    else if (name == "--model") s.model = value;
    else if (name == "--version") s.version = value;
    else if (name == "--vanish-after") s.vanishAfterMs = ToNumber(value);
    else if (name == "--block-hex") s.faults.push_back([b = BytesFromHex(value)](ModuleSimulator& m) { m.SetBlock(b); });
    else if (name == "--delay") s.faults.push_back([d = milliseconds(ToNumber(value))](ModuleSimulator& m) { m.SetReplyDelay(d); });
    else if (name == "--split") s.faults.push_back([d = milliseconds(ToNumber(value))](ModuleSimulator& m) { m.SetSplitReply(d); });
    else if (name == "--silent-after") s.faults.push_back([n = static_cast<std::size_t>(ToNumber(value))](ModuleSimulator& m) { m.SetSilentAfter(n); });
    else if (name == "--raw") s.faults.push_back([b = BytesFromHex(value)](ModuleSimulator& m) { m.SetRawReply(b, RawReplyMode::Next); });
    else if (name == "--raw-all") s.faults.push_back([b = BytesFromHex(value)](ModuleSimulator& m) { m.SetRawReply(b, RawReplyMode::All); });
    else throw std::invalid_argument("unknown option: " + name);
}

bool ApplyFlag(Settings& s, const std::string& name)
{
    if (name == "--no-reply") s.faults.push_back([](ModuleSimulator& m) { m.SetNoReply(true); });
    else if (name == "--lower-ok") s.faults.push_back([](ModuleSimulator& m) { m.SetLowerCaseOk(true); });
    else if (name == "--noise") s.faults.push_back([](ModuleSimulator& m) { m.SetNoise(true); });
    else if (name == "--ack-no-store") s.faults.push_back([](ModuleSimulator& m) { m.SetAckWithoutStore(true); });
    else if (name == "--fall-silent-on-write") s.faults.push_back([](ModuleSimulator& m) { m.SetFallSilentOnWrite(true); });
    else return false;
    return true;
}

Settings ParseArguments(int argc, char** argv)
{
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (ApplyFlag(s, name))
            continue;
        if (i + 1 >= argc)
            throw std::invalid_argument("missing value for " + name);
        ApplyOption(s, name, argv[++i]);
    }
    return s;
}

void Serve(ModuleSimulator& module, long vanishAfterMs)
{
    const auto start = std::chrono::steady_clock::now();
    std::size_t printed = 0;
    while (!gStop) {
        module.WaitForRequests(printed + 1, std::chrono::milliseconds(100));
        const auto requests = module.Requests();
        for (; printed < requests.size(); ++printed)
            std::cout << "request: " << Escaped(requests[printed]) << std::endl;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (vanishAfterMs >= 0 && !module.Vanished() && elapsed >= std::chrono::milliseconds(vanishAfterMs)) {
            module.Vanish();
            std::cout << "vanished" << std::endl;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << kUsage;
            return 0;
        }
    }
    Settings settings;
    try {
        settings = ParseArguments(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "modsim: " << e.what() << "\n" << kUsage;
        return 2;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    try {
        ModuleSimulator module(settings.options);
        if (!settings.model.empty() || !settings.version.empty())
            module.SetIdentity(settings.model, settings.version);
        for (const auto& apply : settings.faults)
            apply(module);
        std::cout << "COM" << module.Port() << " " << module.DevicePath() << std::endl;
        Serve(module, settings.vanishAfterMs);
    } catch (const std::exception& e) {
        std::cerr << "modsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
