// doctor: checks a port and the system around it, one line a check.

#include "CommandSupport.h"
#include "Subcommands.h"

#include "DeviceAccess.h"
#include "Module.h"
#include "OpenPort.h"
#include "PortInventory.h"
#include "PortKinds.h"
#include "PortNames.h"

#include <QJsonArray>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::FailureError;

namespace {

// Only Fail changes the exit status of the command; Warn is shown with its advice but still counts
// as success.
enum class Verdict { Pass, Warn, Fail };

// One finding of the report. An empty fix means there is nothing to advise, and both the text and
// the JSON then leave it out.
struct Check {
    Verdict verdict;
    std::string topic;
    std::string text;
    std::string fix;
    ExitCode exit = ExitCode::Ok; // for a failed check
};

const char* verdictText(Verdict v)
{
    return v == Verdict::Pass ? "PASS" : v == Verdict::Warn ? "WARN" : "FAIL";
}

// Compares the name with the first line of each comm file under /proc. Entries without a readable
// one, such as /proc/meminfo or a process that has just ended, fail in getline and are passed
// over. If /proc cannot be opened, the loop has no entries and the answer is false. The kernel
// cuts comm to 15 characters, so a longer name would not match; ModemManager has 12.
bool processRunning(const std::string& name)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream comm(entry.path() / "comm");
        std::string comName;
        if (std::getline(comm, comName) && comName == name)
            return true;
    }
    return false;
}

// Looks only for the unit's file, not whether it is enabled. A lookup that fails counts as not
// installed there, and the next directory is tried.
bool unitInstalled(const std::string& unit)
{
    for (const char* dir : {"/etc/systemd/system/", "/lib/systemd/system/", "/usr/lib/systemd/system/"}) {
        std::error_code ec;
        if (std::filesystem::exists(std::string(dir) + unit, ec))
            return true;
    }
    return false;
}

// Services that open serial ports on their own and disturb a module.
Check portGrabbers()
{
    std::string running;
    std::string installed;
    for (const auto& [process, unit] :
         {std::pair<std::string, std::string>{"ModemManager", "ModemManager.service"}, {"brltty", "brltty.service"}}) {
        // A service lands in one list at most: the unit file is looked up only when its process is
        // not running.
        if (processRunning(process))
            running += (running.empty() ? "" : ", ") + process;
        else if (unitInstalled(unit))
            installed += (installed.empty() ? "" : ", ") + process;
    }
    // A running service outranks an installed one: with one of each, the result is a warning that
    // names only the running one.
    if (!running.empty())
        return {Verdict::Warn, "services", running + " is running and may open serial ports while the module is in use",
                "sudo systemctl disable --now "
                    + std::string(running.rfind("ModemManager", 0) == 0 ? "ModemManager" : "brltty")
                    + " (or mark the adapter with the udev property ID_MM_DEVICE_IGNORE=1)"};
    if (!installed.empty())
        return {Verdict::Pass, "services", installed + " is installed but not running", {}};
    return {Verdict::Pass, "services", "neither ModemManager nor brltty is running", {}};
}

// The two ways to the device: its group, or a udev rule for the adapter's
// USB ids (the user at the computer only; `modcfgctl udev` writes it).
std::string accessFixes(const std::string& device, const std::string& usbId)
{
    const std::size_t colon = usbId.find(':');
    // For example, "1a2b:3c4d" becomes "--vid 1a2b --pid 3c4d". Without a colon the ids are
    // unknown, and the advice tells the user how to find them.
    const std::string ids = colon == std::string::npos
        ? "--vid VID --pid PID (the adapter's ids, from lsusb: ID VID:PID)"
        : "--vid " + usbId.substr(0, colon) + " --pid " + usbId.substr(colon + 1);
    // The hint becomes the first half of a longer sentence, so its full stop is dropped before ";
    // or" is added. An empty hint leaves the udev advice alone.
    std::string group = exchange::permissionHint(device);
    if (!group.empty() && group.back() == '.')
        group.pop_back();
    return (group.empty() ? "" : group + "; or ")
        + "let the user at this computer open this adapter: modcfgctl udev enable " + ids;
}

// The module on an open link answers the identification.
Check identifyModule(const Context& c, exchange::ModuleLink& link, std::chrono::steady_clock::time_point start)
{
    try {
        // An interrupt during the identification cancels this link. The guard ends with the try
        // block, while the caller still owns the link, so the registered action cannot outlive
        // what it refers to.
        InterruptWatch::Guard guard(c.interrupts, link);
        const Identity identity = exchange::Module(link).identify();
        // Counted from the start the caller took before opening the link, so the time covers
        // opening and identification together.
        const auto ms
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        return {Verdict::Pass,
                "module",
                identity.model + " " + identity.version + " answered in " + std::to_string(ms) + " ms",
                {}};
    } catch (const FailureError& e) {
        return {Verdict::Fail, "module", e.failure().message, e.failure().hint, e.failure().exit};
    }
}

// A port of a remote kind: each step of reaching it, then the module.
std::vector<Check> checkRemote(const Context& c, const std::string& argument, const std::string& target)
{
    const auto start = std::chrono::steady_clock::now();
    modcfg::serial::Reach reach = modcfg::serial::portKindOf(target).reach(target, exchange::moduleLineSettings());
    std::vector<Check> checks;
    for (const modcfg::serial::ReachStep& step : reach.steps) {
        // The step's error is read only on the failing branch, where it supplies the exit status;
        // a passed step needs none.
        if (step.passed)
            checks.push_back({Verdict::Pass, step.name, step.detail, {}});
        else
            checks.push_back({Verdict::Fail, step.name, step.detail, step.hint,
                              exchange::explainOpenFailure(*step.error, argument).exit});
    }
    // Without a device there is nothing to ask; the steps gathered so far show where reaching it
    // ended.
    if (!reach.device)
        return checks;
    // The link takes over the device that reach() opened, so the module is identified on that
    // connection rather than on a second one.
    exchange::ModuleLink link(std::move(reach.device), reach.name, linkOptions(c.globals));
    checks.push_back(identifyModule(c, link, start));
    return checks;
}

// Works from the outside in: name, presence, access, holder and last the module itself. When a
// finding makes the later checks pointless, it returns what has been gathered up to there.
std::vector<Check> checkPort(const Context& c, const std::string& argument)
{
    // Settled before the path is looked up, because a failure there is labelled "device" for a
    // local port and "address" for a remote one.
    const bool local = modcfg::serial::portKindOf(
                           modcfg::serial::portTarget(modcfg::portnames::resolvePortArgument(argument)))
                           .local;
    std::vector<Check> checks;
    std::string device;
    try {
        device = exchange::devicePathFor(argument);
    } catch (const FailureError& e) {
        checks.push_back(
            {Verdict::Fail, local ? "device" : "address", e.failure().message, e.failure().hint, e.failure().exit});
        return checks;
    }
    if (!local)
        return checkRemote(c, argument, device);
    const PortInfo port = describePort(device);
    // describePort fills in the ownership only for a device that exists, so an empty one means
    // that it is absent.
    if (port.ownership.empty()) {
        checks.push_back({Verdict::Fail, "device", device + " is not present",
                          "plug in the adapter and check 'modcfgctl ports'", ExitCode::PortNotFound});
        return checks;
    }
    std::string what = device;
    if (!port.usbId.empty())
        what += " (" + port.usbId + (port.product.empty() ? "" : " " + port.product) + ")";
    checks.push_back({Verdict::Pass, "device", what + " is present", {}});
    // Denied access does not end the checks yet, so that one run shows both an access problem and
    // a holder.
    if (port.accessible)
        checks.push_back({Verdict::Pass, "access", "this user may read and write it (" + port.ownership + ")", {}});
    else
        checks.push_back({Verdict::Fail, "access", "this user may not open it (" + port.ownership + ")",
                          accessFixes(device, port.usbId), ExitCode::PermissionDenied});
    // The cases go from the surest to the weakest finding: a lock on the port, then processes that
    // have it open without a lock, then a search that could not cover every process. Only when
    // none of these applies is the port reported as free.
    if (port.holderPid)
        checks.push_back({Verdict::Fail, "holder",
                          "held by pid " + std::to_string(*port.holderPid)
                              + (port.holderName.empty() ? "" : " (" + port.holderName + ")")
                              + (port.openers.empty() ? "" : "; also open in " + port.openersText()),
                          "close that program, or 'kill " + std::to_string(*port.holderPid) + "'", ExitCode::PortBusy});
    else if (!port.openers.empty())
        checks.push_back({Verdict::Warn, "holder", "not locked, but open in " + port.openersText(),
                          "a program with the port open may take the module's replies; close it unless it is the "
                          "other end of a simulated line"});
    else if (!port.openersSearched)
        checks.push_back({Verdict::Warn, "holder",
                          "no lock on it; could not check whether another user's process has it open (this user "
                          "may not look at their open files)",
                          "run 'sudo modcfgctl -p " + argument + " doctor' to check every process"});
    else
        checks.push_back({Verdict::Pass, "holder", "no other process holds it", {}});
    // Openers without a lock are only a warning, so the module is still tried; a lock or missing
    // access would make opening it fail.
    if (!port.accessible || port.holderPid)
        return checks;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<exchange::ModuleLink> link;
    try {
        link = exchange::openModuleLink(argument, linkOptions(c.globals));
    } catch (const FailureError& e) {
        checks.push_back({Verdict::Fail, "module", e.failure().message, e.failure().hint, e.failure().exit});
        return checks;
    }
    checks.push_back(identifyModule(c, *link, start));
    return checks;
}

std::string checkLine(const Check& check)
{
    return std::string(verdictText(check.verdict)) + "  " + check.topic + ": " + check.text + "\n"
        + (check.fix.empty() ? "" : "      fix: " + check.fix + "\n");
}

int runDoctor(const Context& c, bool allPorts)
{
    std::vector<std::string> arguments;
    // --all wins over a port given with -p. With neither, every listed port is checked as well.
    if (!allPorts && !c.globals.port.empty()) {
        arguments.push_back(c.globals.port);
    } else {
        for (const PortInfo& p : listPorts())
            arguments.push_back(p.devicePath);
    }
    // The check of services does not depend on a port, so it is made once and comes first, even
    // when no port is found.
    std::vector<Check> checks = {portGrabbers()};
    std::string text = checkLine(checks.back());
    if (arguments.empty()) {
        checks.push_back({Verdict::Fail, "device", "no serial port found",
                          "plug in the adapter; 'dmesg' shows whether the system saw it", ExitCode::PortNotFound});
        text += checkLine(checks.back());
    }
    for (const std::string& argument : arguments) {
        for (Check& check : checkPort(c, argument)) {
            // The port goes in front of the topic, as in "/dev/ttyUSB0 access", so that the lines
            // of several ports can be told apart in both the text and the JSON.
            check.topic = argument + " " + check.topic;
            text += checkLine(check);
            checks.push_back(check);
        }
    }
    QJsonArray array;
    ExitCode worst = ExitCode::Ok;
    for (const Check& check : checks) {
        QJsonObject o{{QStringLiteral("result"), QString::fromLatin1(verdictText(check.verdict))},
                      {QStringLiteral("check"), qs(check.topic)},
                      {QStringLiteral("text"), qs(check.text)}};
        if (!check.fix.empty())
            o.insert(QStringLiteral("fix"), qs(check.fix));
        array.append(o);
        // The first failure in report order sets the status, and later ones do not replace it:
        // PermissionDenied on one port followed by PortBusy on the next ends with
        // PermissionDenied.
        if (check.verdict == Verdict::Fail && worst == ExitCode::Ok)
            worst = check.exit;
    }
    if (worst == ExitCode::Ok)
        return c.reporter.succeed({{QStringLiteral("checks"), array}}, text);
    // On failure the full report still goes out as data, ahead of the short error; the JSON checks
    // travel with the failure.
    c.reporter.data(text);
    return c.reporter.fail({worst, "doctor found a problem; see the FAIL lines.", {}},
                           {{QStringLiteral("checks"), array}});
}

} // namespace

void addDoctorCommand(CLI::App& app, Context& c)
{
    // Shared with the lambda, because the flag is filled in by parsing after this function has
    // returned.
    const auto allPorts = std::make_shared<bool>(false);
    auto* doctor = app.add_subcommand("doctor", "check the port (or every port) and say what to fix");
    doctor->add_flag("--all", *allPorts, "check every port present");
    bindCommand(*doctor, c, [allPorts](const Context& c) { return runDoctor(c, *allPorts); });
}

} // namespace modcfg::ctl
