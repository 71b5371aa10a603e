/*
 * Carries out the tool's commands and returns their exit statuses. Those that read plans or talk
 * to a module run inside guarded(), which turns a thrown failure or interrupt into a reported
 * error. Where a port is needed, a Session opens it, registers it for interrupts and closes it on
 * leaving its scope. Each result goes to the reporter as a JSON object together with plain text.
 * finishOutputs() comes after the command, because output that fails only at the end must still be
 * able to turn a success into an error.
 */
#include "Commands.h"

#include "Backup.h"
#include "ChannelPlan.h"
#include "Line.h"
#include "Module.h"
#include "OpenPort.h"
#include "OutputFile.h"
#include "PortInventory.h"
#include "Printable.h"
#include "SafeWrite.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::Failure;
using exchange::FailureError;

namespace {

std::string editionText(Edition edition)
{
    return plan::editionName(edition);
}

} // namespace

std::optional<Edition> editionOption(const Globals& g)
{
    // "auto" becomes no edition at all, which leaves the choice to the code that reads the plan or
    // the block.
    return g.edition == "auto" ? std::nullopt : plan::editionFromName(g.edition);
}

plan::ReadOptions planReadOptions(const Globals& g)
{
    plan::ReadOptions options;
    options.edition = editionOption(g);
    options.tonesFromRow = g.tonesFrom;
    options.strict = g.strict;
    return options;
}

namespace {

std::optional<plan::Format> formatOption(const std::string& name)
{
    // An empty name means the option was not given; the callers then fall back on the path, the
    // content or JSON.
    if (name.empty())
        return std::nullopt;
    return plan::formatFromName(name);
}

// A plan's bytes: a file that cannot be read is a file error, one that is
// no plan file (a device, a FIFO, too large) an invalid plan.
std::string readPlanFile(const std::string& path)
{
    try {
        return plan::readPlanSource(path);
    } catch (const plan::PlanSourceError& e) {
        // Only an unreadable source counts as a file error; any other kind reported by
        // readPlanSource() makes the plan invalid, so scripts can tell the two apart by exit
        // status.
        throw FailureError(e.kind() == plan::PlanSourceError::Kind::Unreadable ? ExitCode::FileError
                                                                                : ExitCode::InvalidPlan,
                           std::string(e.what()) + ".");
    }
}

} // namespace

plan::ChannelPlan loadPlan(const Context& c, const std::string& path, const std::string& format)
{
    // Reading comes first because the content can help to settle the format when neither the
    // option nor the path does.
    const std::string bytes = readPlanFile(path);
    const plan::ReadOptions options = planReadOptions(c.globals);
    plan::Diagnostics diagnostics;
    const plan::ChannelPlan plan =
        plan::readPlan(bytes, plan::formatForPath(path, formatOption(format), bytes), path, diagnostics, options);
    // A plan comes back even when errors were recorded, so this check must precede any use of it.
    // Callers load the plan before they open a port, or send nothing with it.
    if (plan::hasErrors(diagnostics))
        throw FailureError(ExitCode::InvalidPlan,
                           "The plan " + path + " is invalid; nothing was sent:\n" + exchange::diagnosticsText(diagnostics));
    for (const plan::Diagnostic& d : diagnostics)
        c.reporter.message(d.text());
    return plan;
}

QJsonArray differencesJson(const plan::Differences& differences, const char* left, const char* right)
{
    // The caller names the two value keys, so their order must match that of the comparison: the
    // first key gets `d.left`, the second `d.right`. No differences give an empty array, not a
    // missing one.
    QJsonArray array;
    for (const plan::Difference& d : differences)
        array.append(QJsonObject{{QStringLiteral("field"), qs(d.field)},
                                 {QString::fromLatin1(left), qs(d.left)},
                                 {QString::fromLatin1(right), qs(d.right)}});
    return array;
}

exchange::TraceSink* TraceOutput::open(const std::string& device)
{
    if (m_path.empty())
        return nullptr;
    // The trace is made on the first call and shared by later ones, so a second session appends to
    // the same output instead of truncating the file again. Its heading names the device of the
    // first call.
    if (!m_trace) {
        exchange::OutputFile file = m_path == "-" ? exchange::OutputFile::standardError()
                                                  : exchange::OutputFile(m_path, exchange::OutputFile::Mode::Truncate);
        m_trace = std::make_unique<exchange::TextTrace>(std::move(file), "modcfgctl trace of " + device + " at " + lineSettingsText());
    }
    // A file that takes not even the heading stops the command before the port opens.
    if (const std::optional<Failure> failure = m_trace->failure())
        throw FailureError(*failure);
    // The sink stays owned by this object and the link gets a bare pointer, so the trace output
    // must outlive every link opened with it.
    return m_trace.get();
}

std::optional<Failure> TraceOutput::close()
{
    if (!m_trace || m_closed)
        return std::nullopt;
    // Set before closing, so a close that fails is reported once and not tried again by a later
    // call.
    m_closed = true;
    try {
        m_trace->close();
    } catch (const FailureError& e) {
        return e.failure();
    }
    return std::nullopt;
}

int finishOutputs(const Context& c, int status)
{
    // The trace is closed first and its failure is the one reported; a failure of standard output
    // is told only when the trace had none. Standard output is committed either way.
    std::optional<Failure> failure = c.trace ? c.trace->close() : std::nullopt;
    try {
        exchange::OutputFile::standardOutput().commit();
    } catch (const FailureError& e) {
        if (!failure)
            failure = e.failure();
    }
    if (!failure)
        return status;
    c.reporter.error(*failure);
    // A command that already failed keeps its own status, since that says more than the lost
    // output. With status 0, the failure makes it FileError.
    return status == 0 ? static_cast<int>(ExitCode::FileError) : status;
}

namespace {

// A whole document to a file ("-": stdout), in place only once complete.
void saveText(const Context& c, const std::string& path, const std::string& text)
{
    // Standard output cannot be replaced as a whole, so the text goes through the reporter there.
    if (path == "-") {
        c.reporter.data(text);
        return;
    }
    exchange::OutputFile file(path, exchange::OutputFile::Mode::Replace);
    file.write(text);
    file.commit();
}

QJsonObject planJson(const plan::ChannelPlan& plan)
{
    // Writing the plan as JSON and parsing it back keeps this object equal to what a plan file
    // holds. The warnings are dropped; callers that show them write the plan themselves.
    plan::Diagnostics warnings;
    return QJsonDocument::fromJson(QByteArray::fromStdString(plan::writePlan(plan, plan::Format::Json, warnings))).object();
}

void requirePort(const Context& c)
{
    if (c.globals.port.empty())
        throw FailureError(ExitCode::Usage, "No port given.",
                           "Use -p PORT (COMn, n, a device path, rfc2217://HOST:PORT or socket://HOST:PORT) or set MODCFG_PORT; 'modcfgctl ports' lists them.");
}

// An open port with the module's operations, a trace when asked for, and
// the link registered for Ctrl-C.
class Session {
public:
    // The order matters: a missing port is reported before anything is opened, the trace is ready
    // before the first byte can pass, and the guard and the module need an open link to refer to.
    explicit Session(const Context& c)
    {
        requirePort(c);
        exchange::LinkOptions options;
        options.retries = c.globals.retries;
        // Left alone when --timeout was not given, so the link's own default applies.
        if (c.globals.timeoutMs)
            options.timeout = std::chrono::milliseconds(*c.globals.timeoutMs);
        const std::string device = exchange::devicePathFor(c.globals.port);
        if (c.trace)
            options.trace = c.trace->open(device);
        m_link = exchange::openModuleLink(c.globals.port, options);
        m_guard = std::make_unique<InterruptWatch::Guard>(c.interrupts, *m_link);
        m_module = std::make_unique<exchange::Module>(*m_link);
        c.reporter.detail("Opened " + m_link->devicePath());
    }

    exchange::Module& module() { return *m_module; }
    const std::string& device() const { return m_link->devicePath(); }

    // Identify and read: the module's settings as a full plan.
    plan::ChannelPlan readPlan(std::optional<Edition> edition)
    {
        // Identifying comes first: the plan needs the identity as well as the block, and a module
        // that does not answer is found before the block is asked for.
        const Identity identity = m_module->identify();
        const ParamBlock block = m_module->readBlock(edition);
        return exchange::planFromModuleBlock(block, identity, device());
    }

private:
    // Declaration order is part of the design. Destruction runs backwards, so the module and the
    // interrupt guard, which both refer to the link, are gone before the link is destroyed.
    std::unique_ptr<exchange::ModuleLink> m_link;
    std::unique_ptr<InterruptWatch::Guard> m_guard;
    std::unique_ptr<exchange::Module> m_module;
};

// Whatever the body created is destroyed before a handler runs, so a session inside it has closed
// the port by the time a thrown failure is reported. Other exception types pass through. The body
// must return the exit status, normally the reporter's.
template <class Body>
int guarded(const Context& c, Body body)
{
    try {
        return body();
    } catch (const FailureError& e) {
        return c.reporter.fail(e.failure());
    } catch (const exchange::CancelledError&) {
        return c.reporter.fail({ExitCode::Interrupted, "Interrupted.", {}});
    }
}

std::string moduleText(const plan::ChannelPlan& p)
{
    // Missing parts show as "?", so a plan with none of them gives "? ? (? edition)".
    return p.model.value_or("?") + " " + p.version.value_or("?") + " (" + (p.edition ? editionText(*p.edition) : "?")
        + " edition)";
}

} // namespace

int runIdentify(const Context& c)
{
    return guarded(c, [&] {
        Session session(c);
        const Identity identity = session.module().identify();
        return c.reporter.succeed({{QStringLiteral("model"), qs(identity.model)}, {QStringLiteral("version"), qs(identity.version)},
                                   {QStringLiteral("device"), qs(session.device())}},
                                  identity.model + " " + identity.version + "\n");
    });
}

int runRead(const Context& c, const ReadArgs& a)
{
    return guarded(c, [&] {
        // No output name means standard output, as "-" does. There is then no file name to choose
        // a format by, so JSON is used unless --format was given.
        const bool toStdout = a.output.empty() || a.output == "-";
        const plan::Format format =
            toStdout ? formatOption(a.format).value_or(plan::Format::Json) : plan::formatForOutput(a.output, formatOption(a.format));
        // A file that cannot be written is found before the module is asked.
        std::optional<exchange::OutputFile> file;
        if (!toStdout)
            file.emplace(a.output, exchange::OutputFile::Mode::Replace);
        Session session(c);
        const plan::ChannelPlan plan = session.readPlan(editionOption(c.globals));
        plan::Diagnostics warnings;
        const std::string text = plan::writePlan(plan, format, warnings);
        // Told before the result, so that a loss in the chosen format is known even if saving the
        // file then fails.
        for (const plan::Diagnostic& d : warnings)
            c.reporter.message(d.text());
        // The optionals are read without a check, which relies on a plan read from a module
        // carrying model, version and edition.
        QJsonObject result{{QStringLiteral("model"), qs(*plan.model)}, {QStringLiteral("version"), qs(*plan.version)},
                           {QStringLiteral("edition"), qs(editionText(*plan.edition))}};
        if (toStdout) {
            // The JSON result holds the plan as an object whatever --format chose; `text` is in
            // the chosen format.
            result.insert(QStringLiteral("plan"), planJson(plan));
            return c.reporter.succeed(result, text);
        }
        file->write(text);
        // Until the commit the file is not in place, so a failure before it leaves an earlier file
        // of that name as it was. The success message must therefore come after.
        file->commit();
        result.insert(QStringLiteral("file"), qs(a.output));
        c.reporter.message("Read the " + moduleText(plan) + " on " + session.device() + " into " + a.output + ".");
        return c.reporter.succeed(result, "");
    });
}

int runWrite(const Context& c, const WriteArgs& a)
{
    return guarded(c, [&] {
        exchange::WriteJob job;
        // Loaded before the session exists, so an invalid plan ends the command without opening
        // the port.
        job.plan = loadPlan(c, a.file, a.format);
        job.edition = editionOption(c.globals);
        job.force = a.force;
        job.backup = !a.noBackup;
        job.verify = !a.noVerify;
        job.dryRun = a.dryRun;
        job.always = a.always;
        job.backupDirectory = exchange::defaultBackupDirectory();
        job.port = c.globals.port;
        // Both are declared outside the block because they are needed after the session is gone;
        // the device is copied, since the session returns a reference into its link.
        std::string device;
        exchange::WriteOutcome out;
        {
            Session session(c);
            device = session.device();
            out = exchange::safeWrite(session.module(), job, [&](exchange::WriteState state, const std::string& detail) {
                c.reporter.detail(std::string(exchange::stateName(state)) + (detail.empty() ? "" : ": " + detail));
                // Each state is told as a detail, but only the writing state goes further: it
                // marks the start of the change for the interrupt watch, and its detail is the
                // path of the backup, empty when none was saved.
                if (state != exchange::WriteState::Writing)
                    return;
                if (c.interrupts)
                    c.interrupts->changingModule();
                if (!detail.empty())
                    c.reporter.message("Backup saved: " + detail);
            });
        } // the port is closed before the outcome is told
        for (const std::string& note : out.notes)
            c.reporter.message(note);
        // In a change the left value is the plan's and the right one the module's, hence "to"
        // before "from".
        QJsonObject result{{QStringLiteral("device"), qs(device)},
                           {QStringLiteral("changes"), differencesJson(out.changes, "to", "from")}};
        if (out.identity) {
            result.insert(QStringLiteral("model"), qs(out.identity->model));
            result.insert(QStringLiteral("version"), qs(out.identity->version));
        }
        if (!out.backupPath.empty())
            result.insert(QStringLiteral("backup"), qs(out.backupPath));
        // Failure is looked at before the dry run and the unchanged case, so neither can report
        // success over it. The JSON still carries the device, the changes, any backup and whether
        // the request was sent.
        if (!out.failure.ok()) {
            if (!out.mismatches.empty())
                result.insert(QStringLiteral("mismatches"), differencesJson(out.mismatches, "written", "read_back"));
            result.insert(QStringLiteral("request_sent"), out.requestSent);
            return c.reporter.fail(out.failure, result);
        }
        std::string text;
        // A dry run has opened the port and asked the module too, so its list compares the plan
        // with what the module holds now.
        if (a.dryRun) {
            result.insert(QStringLiteral("request"), qs(out.request));
            result.insert(QStringLiteral("dry_run"), true);
            text = "Would send to " + device + ":\n" + out.request + "\n";
            text += out.changes.empty() ? "Nothing would change.\n"
                                        : "Would change (new | now):\n" + plan::differencesText(out.changes) + "\n";
            return c.reporter.succeed(result, text);
        }
        // Comes after the dry run, which has its own wording for an empty list of changes.
        if (out.unchanged) {
            result.insert(QStringLiteral("unchanged"), true);
            return c.reporter.succeed(result, "The " + out.identity->model + " on " + device
                                                  + " holds the plan already; nothing was sent and no backup saved "
                                                    "(--always writes it anyway).\n");
        }
        // Repeats what was asked for: failures have returned above, so with verification on the
        // result was read back and matched, and with --no-verify this is false.
        result.insert(QStringLiteral("verified"), job.verify);
        text = std::string(job.verify ? "Written and verified" : "Written (not verified)") + ": "
            + std::to_string(out.changes.size()) + " field(s) changed on the " + out.identity->model + " on " + device + ".\n";
        if (!out.backupPath.empty())
            text += "Backup: " + out.backupPath + "\n";
        return c.reporter.succeed(result, text);
    });
}

int runVerify(const Context& c, const PlanArgs& a)
{
    return guarded(c, [&] {
        const plan::ChannelPlan wanted = loadPlan(c, a.file, a.format);
        Session session(c);
        const plan::ChannelPlan held = session.readPlan(editionOption(c.globals));
        plan::Diagnostics notes;
        // The plan is first fitted to the edition the module turned out to have, so settings are
        // compared as that module could hold them. The notes made while fitting are told, since
        // they explain what was adapted.
        const plan::Differences differences = plan::comparePlans(plan::fitToEdition(wanted, *held.edition, notes), held);
        for (const plan::Diagnostic& d : notes)
            c.reporter.message(d.text());
        QJsonObject result{{QStringLiteral("device"), qs(session.device())},
                           {QStringLiteral("differences"), differencesJson(differences, "plan", "module")}};
        if (differences.empty())
            return c.reporter.succeed(result, "The module on " + session.device() + " holds the plan.\n");
        c.reporter.data("Differences (plan | module):\n" + plan::differencesText(differences) + "\n");
        // Differences are a failure with a status of their own, so a script can tell them from a
        // port or plan error. The JSON result lists them either way.
        return c.reporter.fail({ExitCode::Differences,
                                "The module on " + session.device() + " differs from " + a.file + " in "
                                    + std::to_string(differences.size()) + " field(s).",
                                {}},
                               result);
    });
}

int runReset(const Context& c, bool yes)
{
    return guarded(c, [&] {
        // Checked here, ahead of the session's own check, because the command line suggested below
        // is built from the port.
        requirePort(c);
        if (!yes) {
            // The suggestion repeats the port and adds the confirmation, so it can be run as
            // printed.
            std::vector<std::string> really = exchange::portArguments(c.globals.port);
            really.insert(really.end(), {"reset", "--yes"});
            throw FailureError(ExitCode::Usage, "reset restores the factory parameters and needs --yes; nothing was sent.",
                               "A backup is saved first. To reset, run: " + exchange::commandLine(really));
        }
        Session session(c);
        const exchange::ResetOutcome out = exchange::resetWithBackup(
            session.module(), editionOption(c.globals), exchange::defaultBackupDirectory(),
            [&c](const std::string& backup) {
                // Told from the callback rather than with the result, so the path has been shown
                // even if a later step of the reset throws.
                c.reporter.message("Backup saved: " + backup);
                if (c.interrupts)
                    c.interrupts->changingModule();
            },
            c.globals.port);
        const std::string& backup = out.backupPath;
        const plan::ChannelPlan& after = out.after;
        plan::Diagnostics warnings;
        // The plan shown is the one held after the reset, not the one in the backup.
        return c.reporter.succeed({{QStringLiteral("backup"), qs(backup)}, {QStringLiteral("plan"), planJson(after)}},
                                  plan::writePlan(after, plan::Format::Json, warnings));
    });
}

int runVolume(const Context& c, int level)
{
    return guarded(c, [&] {
        // Checked before the session, so a level such as 5 is refused without opening the port; 0
        // and 4 are both accepted.
        if (level < 0 || level > 4)
            throw FailureError(ExitCode::Usage, "The volume " + std::to_string(level) + " is out of range (0 to 4); nothing was sent.");
        Session session(c);
        // Marked before the request goes out, so that an interrupt during it finds the change
        // already announced.
        if (c.interrupts)
            c.interrupts->changingModule();
        session.module().setVolume(level);
        return c.reporter.succeed({{QStringLiteral("volume"), level}},
                                  "Volume set to " + std::to_string(level) + " on " + session.device() + ".\n");
    });
}

int runPorts(const Context& c)
{
    const std::vector<PortInfo> ports = listPorts();
    QJsonArray array;
    std::string text;
    for (const PortInfo& p : ports) {
        // The JSON leaves out empty strings and unset process ids, but always has the device, the
        // access and network flags and the `by_id` array, even when that is empty.
        QJsonObject o{{QStringLiteral("device"), qs(p.devicePath)}, {QStringLiteral("accessible"), p.accessible},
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
        // A double holds process ids exactly and is a number type that QJsonValue takes directly.
        if (p.holderPid)
            o.insert(QStringLiteral("holder_pid"), static_cast<double>(*p.holderPid));
        if (p.openerPid)
            o.insert(QStringLiteral("open_in_pid"), static_cast<double>(*p.openerPid));
        array.append(o);

        // Names and strings from the devices, without their control bytes.
        const auto field = [](const std::string& value) { return escapeControls(value); };
        // Fields are separated by tabs and the name always comes first, with "-" for a port
        // without one: "-", a tab, "/dev/ttyUSB0". Later fields appear only when known, so they
        // have no fixed column.
        text += (p.name.empty() ? std::string("-") : field(p.name)) + "\t" + field(p.devicePath);
        if (!p.usbId.empty())
            text += "\t" + field(p.usbId);
        if (!p.product.empty())
            text += "\t" + field(p.product);
        if (!p.serialNumber.empty())
            text += "\tserial " + field(p.serialNumber);
        // Access rights are shown for local ports only; a network port gets its kind instead.
        if (p.network)
            text += "\tnetwork serial server";
        else
            text += std::string("\t") + (p.accessible ? "accessible" : "no access (" + p.ownership + ")");
        // The line names one process at most, and a holder goes before an opener; the JSON above
        // gives both when both are known.
        if (p.holderPid)
            text += "\theld by pid " + std::to_string(*p.holderPid) + (p.holderName.empty() ? "" : " (" + field(p.holderName) + ")");
        else if (p.openerPid)
            text += "\topen in pid " + std::to_string(*p.openerPid) + (p.openerName.empty() ? "" : " (" + field(p.openerName) + ")");
        text += "\n";
        // Links follow on lines of their own that begin with a tab, which sets them apart from the
        // line of a port.
        for (const std::string& l : p.byId)
            text += "\t" + field(l) + "\n";
    }
    if (ports.empty())
        c.reporter.message("No serial ports found.");
    return c.reporter.succeed({{QStringLiteral("ports"), array}}, text);
}

int runLint(const Context& c, const PlanArgs& a)
{
    return guarded(c, [&] {
        const std::string bytes = readPlanFile(a.file);
        const plan::ReadOptions options = planReadOptions(c.globals);
        // The edition goes in twice: within the read options and as the edition to check the plan
        // against, which is none for "auto".
        const plan::Diagnostics diagnostics = plan::lintPlan(bytes, plan::formatForPath(a.file, formatOption(a.format), bytes),
                                                             a.file, options, editionOption(c.globals));
        QJsonArray array;
        std::string text;
        for (const plan::Diagnostic& d : diagnostics) {
            array.append(QJsonObject{{QStringLiteral("severity"),
                                      d.severity == plan::Diagnostic::Severity::Error ? QStringLiteral("error") : QStringLiteral("warning")},
                                     {QStringLiteral("text"), qs(d.text())}});
            text += d.text() + "\n";
        }
        // Warnings alone do not fail the command: they are printed and the status is that of
        // success. One error makes the plan invalid, and the list is still printed in full before
        // the failure.
        if (plan::hasErrors(diagnostics)) {
            c.reporter.data(text);
            return c.reporter.fail({ExitCode::InvalidPlan, a.file + " is not a valid plan.", {}},
                                   {{QStringLiteral("diagnostics"), array}});
        }
        return c.reporter.succeed({{QStringLiteral("diagnostics"), array}}, text);
    });
}

int runConvert(const Context& c, const ConvertArgs& a)
{
    return guarded(c, [&] {
        const std::string bytes = readPlanFile(a.input);
        const plan::ReadOptions options = planReadOptions(c.globals);
        const plan::Format in = plan::formatForPath(a.input, formatOption(a.from), bytes);
        // Settled before converting, since the output format decides what the conversion can keep.
        // An option given goes along with the file name to both choices.
        const plan::Format out = plan::formatForOutput(a.output, formatOption(a.to));
        const plan::Conversion conversion = plan::convertPlan(bytes, in, a.input, out, options);
        for (const plan::Diagnostic& d : conversion.diagnostics)
            c.reporter.message(d.text());
        // The diagnostics have been told by now, so the exception adds only the outcome. Throwing
        // before the save keeps an existing output file untouched.
        if (!conversion.ok)
            throw FailureError(ExitCode::InvalidPlan, "Cannot convert " + a.input + "; " + a.output + " was not written.");
        saveText(c, a.output, conversion.output);
        QJsonObject result{{QStringLiteral("file"), qs(a.output)}};
        // With no file to look into, the converted text itself goes into the JSON result.
        if (a.output == "-")
            result.insert(QStringLiteral("output"), qs(conversion.output));
        return c.reporter.succeed(result, "");
    });
}

int runDiff(const Context& c, const DiffArgs& a)
{
    return guarded(c, [&] {
        // Opened only when a side is "port", so comparing two files needs no port at all. When
        // both sides are "port" they share one session and the module is read twice.
        std::unique_ptr<Session> session;
        auto load = [&](const std::string& name) {
            // The bare word "port" means the module; a file of that name can be given as "./port".
            if (name != "port")
                return loadPlan(c, name, a.format);
            if (!session)
                session = std::make_unique<Session>(c);
            return session->readPlan(editionOption(c.globals));
        };
        plan::ChannelPlan left = load(a.left);
        plan::ChannelPlan right = load(a.right);
        // A side that knows its edition (the module on the port, or a plan that
        // names it) is the module the other side is taken for, as write does.
        plan::Diagnostics notes;
        // The right side is asked first: when it names an edition, the left is fitted to it before
        // the left's own edition counts. When neither names one, both are compared as they were
        // read.
        if (right.edition)
            left = plan::fitToEdition(left, *right.edition, notes);
        if (left.edition)
            right = plan::fitToEdition(right, *left.edition, notes);
        for (const plan::Diagnostic& d : notes)
            c.reporter.message(d.text());
        const plan::Differences differences = plan::diffPlans(left, right);
        const QJsonObject result{{QStringLiteral("differences"), differencesJson(differences, "left", "right")}};
        // Equal plans print no text, as with the usual diff tools; the JSON result then has an
        // empty list.
        if (differences.empty())
            return c.reporter.succeed(result, "");
        c.reporter.data(plan::differencesText(differences) + "\n");
        return c.reporter.fail({ExitCode::Differences, std::to_string(differences.size()) + " field(s) differ.", {}}, result);
    });
}

} // namespace modcfg::ctl
