// ports: the serial ports, with what is known about each.

#include "CommandSupport.h"
#include "Subcommands.h"

#include "PortInventory.h"
#include "Printable.h"

namespace modcfg::ctl {

namespace {

// The device, accessible, network and by_id keys are present for any port, by_id as an empty array
// when there are no links. The other keys are left out when nothing is known, so a reader must
// test for them.
QJsonObject portJson(const PortInfo& p)
{
    QJsonObject o{{QStringLiteral("device"), qs(p.devicePath)},
                  {QStringLiteral("accessible"), p.accessible},
                  {QStringLiteral("network"), p.network}};
    if (!p.name.empty())
        o.insert(QStringLiteral("name"), qs(p.name));
    QJsonArray links;
    for (const std::string& l : p.byId)
        links.append(qs(l));
    o.insert(QStringLiteral("by_id"), links);
    if (!p.usbId.empty())
        o.insert(QStringLiteral("usb_id"), qs(p.usbId));
    if (!p.serialNumber.empty())
        o.insert(QStringLiteral("serial"), qs(p.serialNumber));
    if (!p.product.empty())
        o.insert(QStringLiteral("product"), qs(p.product));
    if (!p.ownership.empty())
        o.insert(QStringLiteral("ownership"), qs(p.ownership));
    if (p.holderPid)
        o.insert(QStringLiteral("holder_pid"), static_cast<double>(*p.holderPid));
    if (!p.openers.empty()) {
        // Repeats the first entry of open_in_pids as a single number; front() relies on the check
        // for an empty list above.
        o.insert(QStringLiteral("open_in_pid"), static_cast<double>(p.openers.front().pid));
        QJsonArray pids;
        for (const PortInfo::Process& opener : p.openers)
            pids.append(static_cast<double>(opener.pid));
        o.insert(QStringLiteral("open_in_pids"), pids);
    }
    return o;
}

// Names and strings from the devices, without their control bytes.
std::string portText(const PortInfo& p)
{
    const auto field = [](const std::string& value) { return escapeControls(value); };
    // The "-" keeps the device path in the second column for ports without a COM name. Later
    // columns are dropped when unknown, so only these two have a fixed place.
    std::string text = (p.name.empty() ? std::string("-") : field(p.name)) + "\t" + field(p.devicePath);
    if (!p.usbId.empty())
        text += "\t" + field(p.usbId);
    if (!p.product.empty())
        text += "\t" + field(p.product);
    if (!p.serialNumber.empty())
        text += "\tserial " + field(p.serialNumber);
    // Access rights belong to a local device node, so a network port shows what it is behind
    // instead.
    if (p.network)
        text += "\t" + p.remoteKind;
    else
        text += std::string("\t") + (p.accessible ? "accessible" : "no access (" + p.ownership + ")");
    if (p.holderPid)
        text += "\theld by pid " + std::to_string(*p.holderPid)
            + (p.holderName.empty() ? "" : " (" + field(p.holderName) + ")");
    // Continues the holder's column when there is one: "held by pid 12 (modsim); also open in pid
    // 34 (ser2net)". Without a holder it starts a column of its own.
    if (!p.openers.empty())
        text += std::string(p.holderPid ? "; also " : "\t") + "open in " + p.openersText();
    text += "\n";
    for (const std::string& l : p.byId)
        text += "\t" + field(l) + "\n";
    return text;
}

// Builds the JSON and the text in one pass, so both list the ports in the order of listPorts().
// Finding none is still a success, with an empty array.
int runPorts(const Context& c)
{
    const std::vector<PortInfo> ports = listPorts();
    QJsonArray array;
    std::string text;
    for (const PortInfo& p : ports) {
        array.append(portJson(p));
        text += portText(p);
    }
    if (ports.empty())
        c.reporter.message("No serial ports found.");
    return c.reporter.succeed({{QStringLiteral("ports"), array}}, text);
}

} // namespace

void addPortsCommand(CLI::App& app, Context& c)
{
    auto* ports = app.add_subcommand("ports",
                                     "list the serial ports: COM name, device, by-id link, USB id, access, holder");
    bindCommand(*ports, c, runPorts);
}

} // namespace modcfg::ctl
