// doctor: checks a port and the system around it, one line a check.

#include "CommandSupport.h"
#include "Subcommands.h"

#include "DeviceAccess.h"
#include "Line.h"
#include "Module.h"
#include "NetAddress.h"
#include "NetworkPort.h"
#include "OpenPort.h"
#include "PortInventory.h"
#include "PortNames.h"

#include <QJsonArray>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <arpa/inet.h>
#include <netdb.h>

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::FailureError;

namespace {

enum class Verdict { Pass, Warn, Fail };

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
        if (processRunning(process))
            running += (running.empty() ? "" : ", ") + process;
        else if (unitInstalled(unit))
            installed += (installed.empty() ? "" : ", ") + process;
    }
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
    const std::string ids = colon == std::string::npos
        ? "--vid VID --pid PID (the adapter's ids, from lsusb: ID VID:PID)"
        : "--vid " + usbId.substr(0, colon) + " --pid " + usbId.substr(colon + 1);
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
        InterruptWatch::Guard guard(c.interrupts, link);
        const Identity identity = exchange::Module(link).identify();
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

// The numeric addresses a host name stands for, or why there are none.
std::string resolveHost(const std::string& host, std::vector<std::string>& numeric)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); error != 0)
        return ::gai_strerror(error);
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = a->ai_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr);
        if (::inet_ntop(a->ai_family, raw, text, sizeof text)
            && std::find(numeric.begin(), numeric.end(), text) == numeric.end())
            numeric.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return {};
}

// What the server did not do, with what to do about it.
Check serverCheck(const modcfg::serial::NetworkOpenError& error, const std::string& argument,
                  const modcfg::netport::Address& address)
{
    const ExitCode exit = exchange::explainOpenFailure(error, argument).exit;
    const std::string where = address.host + " port " + std::to_string(address.port);
    switch (error.stage()) {
    case modcfg::serial::NetworkOpenError::Stage::Load:
        return {Verdict::Fail, "server", error.detail(), "install modcfg again: its network port module is missing",
                exit};
    case modcfg::serial::NetworkOpenError::Stage::Connect:
        return {Verdict::Fail, "server", "no connection to " + where + ": " + error.detail(),
                "start the serial server (ser2net) there, or check the host and the port number", exit};
    case modcfg::serial::NetworkOpenError::Stage::Line:
        return {Verdict::Fail, "line", error.detail(),
                "give the server's accepter telnet(rfc2217), or use socket://"
                    + address.text().substr(address.text().find("://") + 3) + " when the server sets the line itself",
                exit};
    case modcfg::serial::NetworkOpenError::Stage::Serve: break;
    }
    return {
        Verdict::Fail, "holder", error.detail(),
        "another client holds that port on the server: close it (or end its connection on the server), and check the "
        "server's log when nobody does",
        exit};
}

// An address of a network serial server: each step of reaching the module.
std::vector<Check> checkAddress(const Context& c, const std::string& argument)
{
    std::vector<Check> checks;
    std::optional<modcfg::netport::Address> address;
    try {
        address = modcfg::netport::parseAddress(exchange::devicePathFor(argument));
    } catch (const FailureError& e) {
        checks.push_back({Verdict::Fail, "address", e.failure().message, e.failure().hint, e.failure().exit});
        return checks;
    }
    const bool rfc2217 = address->protocol == modcfg::netport::Protocol::Rfc2217;
    checks.push_back(
        {Verdict::Pass,
         "address",
         address->text()
             + (rfc2217 ? " (RFC 2217: this computer sets the line)" : " (raw TCP: the server sets the line)"),
         {}});
    std::vector<std::string> numeric;
    if (const std::string error = resolveHost(address->host, numeric); !error.empty()) {
        checks.push_back({Verdict::Fail, "name", "cannot resolve " + address->host + ": " + error,
                          "check the host name (and this computer's DNS), or write the server's IP address",
                          ExitCode::PortNotFound});
        return checks;
    }
    std::string list;
    for (const std::string& n : numeric)
        list += (list.empty() ? "" : ", ") + n;
    checks.push_back({Verdict::Pass, "name", address->host + " is " + list, {}});
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<modcfg::serial::SerialDevice> device;
    try {
        device = modcfg::serial::openNetworkDevice(*address, exchange::moduleLineSettings());
    } catch (const modcfg::serial::NetworkOpenError& e) {
        if (e.stage() != modcfg::serial::NetworkOpenError::Stage::Load
            && e.stage() != modcfg::serial::NetworkOpenError::Stage::Connect)
            checks.push_back({Verdict::Pass, "server", "accepts a connection", {}});
        checks.push_back(serverCheck(e, argument, *address));
        return checks;
    } catch (const modcfg::serial::SerialOpenError& e) {
        const exchange::Failure failure = exchange::explainOpenFailure(e, argument);
        checks.push_back({Verdict::Fail, "server", failure.message, failure.hint, failure.exit});
        return checks;
    }
    checks.push_back({Verdict::Pass,
                      "server",
                      "accepts a connection (round trip " + std::to_string(device->transitDelay().count()) + " ms)",
                      {}});
    if (rfc2217)
        checks.push_back({Verdict::Pass,
                          "line",
                          "the server confirmed " + std::to_string(kBaudRate) + " baud, " + std::to_string(kDataBits)
                              + " data bits, no parity, " + std::to_string(kStopBits) + " stop bit",
                          {}});
    checks.push_back({Verdict::Pass, "holder", "the server serves its port to this client", {}});
    exchange::ModuleLink link(std::move(device), address->text(), linkOptions(c.globals));
    checks.push_back(identifyModule(c, link, start));
    return checks;
}

std::vector<Check> checkPort(const Context& c, const std::string& argument)
{
    if (modcfg::netport::looksLikeAddress(
            modcfg::netport::addressOrPath(modcfg::portnames::resolvePortArgument(argument))))
        return checkAddress(c, argument);
    std::vector<Check> checks;
    std::string device;
    try {
        device = exchange::devicePathFor(argument);
    } catch (const FailureError& e) {
        checks.push_back({Verdict::Fail, "device", e.failure().message, e.failure().hint, e.failure().exit});
        return checks;
    }
    const PortInfo port = describePort(device);
    if (port.ownership.empty()) {
        checks.push_back({Verdict::Fail, "device", device + " is not present",
                          "plug in the adapter and check 'modcfgctl ports'", ExitCode::PortNotFound});
        return checks;
    }
    std::string what = device;
    if (!port.usbId.empty())
        what += " (" + port.usbId + (port.product.empty() ? "" : " " + port.product) + ")";
    checks.push_back({Verdict::Pass, "device", what + " is present", {}});
    if (port.accessible)
        checks.push_back({Verdict::Pass, "access", "this user may read and write it (" + port.ownership + ")", {}});
    else
        checks.push_back({Verdict::Fail, "access", "this user may not open it (" + port.ownership + ")",
                          accessFixes(device, port.usbId), ExitCode::PermissionDenied});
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
    if (!allPorts && !c.globals.port.empty()) {
        arguments.push_back(c.globals.port);
    } else {
        for (const PortInfo& p : listPorts())
            arguments.push_back(p.devicePath);
    }
    std::vector<Check> checks = {portGrabbers()};
    std::string text = checkLine(checks.back());
    if (arguments.empty()) {
        checks.push_back({Verdict::Fail, "device", "no serial port found",
                          "plug in the adapter; 'dmesg' shows whether the system saw it", ExitCode::PortNotFound});
        text += checkLine(checks.back());
    }
    for (const std::string& argument : arguments) {
        for (Check& check : checkPort(c, argument)) {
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
        if (check.verdict == Verdict::Fail && worst == ExitCode::Ok)
            worst = check.exit;
    }
    if (worst == ExitCode::Ok)
        return c.reporter.succeed({{QStringLiteral("checks"), array}}, text);
    c.reporter.data(text);
    return c.reporter.fail({worst, "doctor found a problem; see the FAIL lines.", {}},
                           {{QStringLiteral("checks"), array}});
}

} // namespace

void addDoctorCommand(CLI::App& app, Context& c)
{
    const auto allPorts = std::make_shared<bool>(false);
    auto* doctor = app.add_subcommand("doctor", "check the port (or every port) and say what to fix");
    doctor->add_flag("--all", *allPorts, "check every port present");
    bindCommand(*doctor, c, [allPorts](const Context& c) { return runDoctor(c, *allPorts); });
}

} // namespace modcfg::ctl
