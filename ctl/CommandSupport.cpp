/*
 * Turns the global options into what the plan and exchange code takes, and gives commands their
 * common steps: loading a plan, building JSON and holding a port open. Options are registered
 * first and write straight into Globals; the converters read them only when a command's body runs,
 * after parsing. Problems are thrown as FailureError with an exit code, which guarded() in the
 * header turns into the exit status. A Session ties the link, its interrupt registration and the
 * module operations to one lifetime.
 */
#include "CommandSupport.h"

#include "Edition.h"
#include "Line.h"
#include "ModuleLink.h"
#include "OpenPort.h"
#include "PortKinds.h"
#include "SafeWrite.h"

#include <QJsonDocument>

#include <chrono>
#include <utility>

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::FailureError;

void bindCommand(CLI::App& command, Context& c, Command body)
{
    // CLI11 runs a final callback after the whole command line is processed, so global options
    // given after the command's name are set by then. The context is captured by reference and
    // must outlive the parse; the body is moved in and kept by the app.
    command.final_callback([&c, body = std::move(body)] { runCommand(c, body); });
}

void addLinkOptions(CLI::App& app, Globals& g)
{
    app.add_option("-p,--port", g.port,
                   "COMn, n, " + modcfg::serial::portForms() + " (devices: /dev/ttyUSB0, /dev/serial/by-id/...)")
        ->envname("MODCFG_PORT")
        ->type_name("PORT");
    // The check admits just "auto" and the two edition names, so editionOption() has no other word
    // to handle.
    app.add_option("--edition", g.edition,
                   "auto (from the block's length, " + std::to_string(blockSize(Edition::Standard)) + " or "
                       + std::to_string(blockSize(Edition::Bandwidth)) + " bytes), " + editionName(Edition::Standard)
                       + " or " + editionName(Edition::Bandwidth))
        ->check(CLI::IsMember(
            std::vector<std::string>{"auto", editionName(Edition::Standard), editionName(Edition::Bandwidth)}))
        ->type_name("EDITION");
    app.add_option("--trace", g.traceFile,
                   "write every byte both ways to FILE ('-': stderr), with times, in hex and text")
        ->type_name("FILE");
    // The option stays unset when not given, and linkOptions() then leaves the link's own default
    // in place. The upper limit of 600000 ms is ten minutes.
    app.add_option("--timeout", g.timeoutMs,
                   "wait at most MS for each reply (default: the exchange's bytes at " + std::to_string(kBaudRate)
                       + " baud + " + std::to_string(kReplySilence.count()) + " ms + "
                       + std::to_string(exchange::kDefaultMargin.count()) + " ms)")
        ->check(CLI::Range(1, 600000))
        ->type_name("MS");
    // Counts repeats, not attempts: 0 means a single attempt and 10 means up to eleven.
    app.add_option("--retries", g.retries, "attempts after the first for exchanges that change nothing (default 1)")
        ->check(CLI::Range(0, 10))
        ->type_name("N");
}

void addPlanReadOptions(CLI::App& app, Globals& g)
{
    app.add_option("--tones-from", g.tonesFrom,
                   "CHIRP plans whose rows differ in tones: take the tones (and Mode) of Location N (any row, 0 and "
                   "beyond 16 too)")
        ->check(CLI::Range(0, 999999))
        ->type_name("N");
    app.add_flag(
        "--strict", g.strict,
        "CHIRP plans: refuse a frequency off the module's 100 Hz steps instead of rounding it (at most 50 Hz)");
}

void addOutputOptions(CLI::App& app, Globals& g)
{
    app.add_flag("-q,--quiet", g.quiet, "no messages on stderr, only errors");
    app.add_flag("-v,--verbose", g.verbose, "say each step");
    app.add_flag("--json", g.json, "print the result, or the error, as one JSON document on stdout");
}

CLI::Option* addFormatOption(CLI::App& command, const std::string& name, std::string& format, const std::string& help)
{
    // CLI11 checks a value only when one is given, so `format` keeps its initial value otherwise;
    // formatOption() reads an empty one as no choice.
    return command.add_option(name, format, help)->check(CLI::IsMember(plan::formatNames()));
}

std::string formatChoices(const std::vector<plan::Format>& formats)
{
    std::string text;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        // The first name gets no separator, the last " or " and those between a comma. With three
        // formats, index 1 gets ", " and index 2 gets " or " because 2 + 1 equals the size; a
        // single format stands alone.
        text += i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ";
        text += formats[i].name();
        if (!formats[i].note().empty())
            text += " (" + formats[i].note() + ")";
    }
    return text;
}

std::string outputFormatDefaults(const std::string& extensionWords, const std::string& elseWords, bool titles)
{
    // The first entry of the format table is the default, so reordering that table changes this
    // text.
    const plan::Format fallback = plan::allFormats().front();
    std::string text;
    for (const plan::Format& format : plan::allFormats()) {
        // The default needs no entry of its own, since the closing words cover it; formats not
        // chosen by an extension are left out.
        if (format == fallback || !format.writtenByExtension())
            continue;
        for (const std::string& extension : format.extensions())
            text += (text.empty() ? "" : ", ") + extensionWords + "." + extension + " is " + format.title();
    }
    // `titles` changes only how the default is named; the entries above use titles either way.
    // When no extension chose a format, `elseWords` is dropped and the default stands alone.
    return text + (text.empty() ? "" : elseWords) + (titles ? fallback.title() : fallback.name());
}

CLI::Option* addPlanFormatOption(CLI::App& command, std::string& format)
{
    return addFormatOption(command, "--format", format,
                           "format of the plan read: " + formatChoices(plan::allFormats())
                               + " (default: from the file name and content)");
}

CLI::Option* addOutputFormatOption(CLI::App& command, std::string& format)
{
    return addFormatOption(command, "--format", format,
                           "format of the plan written: " + formatChoices(plan::writtenFormats())
                               + "; default: " + outputFormatDefaults("", ", anything else ", false));
}

exchange::LinkOptions linkOptions(const Globals& g)
{
    exchange::LinkOptions options;
    options.retries = g.retries;
    if (g.timeoutMs)
        options.timeout = std::chrono::milliseconds(*g.timeoutMs);
    return options;
}

std::optional<Edition> editionOption(const Globals& g)
{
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

std::optional<plan::Format> formatOption(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    return plan::formatFromName(name);
}

// A file that cannot be read is a file error, one that is no plan file (a
// device, a FIFO, too large) an invalid plan.
std::string readPlanFile(const std::string& path)
{
    try {
        return plan::readPlanSource(path);
    } catch (const plan::PlanSourceError& e) {
        throw FailureError(e.kind() == plan::PlanSourceError::Kind::Unreadable ? ExitCode::FileError
                                                                               : ExitCode::InvalidPlan,
                           std::string(e.what()) + ".");
    }
}

plan::ChannelPlan loadPlan(const Context& c, const std::string& path, const std::string& format)
{
    const std::string bytes = readPlanFile(path);
    const plan::ReadOptions options = planReadOptions(c.globals);
    plan::Diagnostics diagnostics;
    // The bytes are read before the format is settled, because formatForPath() takes the content
    // as well as the path and any format asked for.
    const plan::ChannelPlan plan = plan::readPlan(bytes, plan::formatForPath(path, formatOption(format), bytes), path,
                                                  diagnostics, options);
    // readPlan() returns a plan even when it recorded errors, so the result must not be used
    // before this check. The exception carries the whole list; without errors, what remains is
    // told as messages.
    if (plan::hasErrors(diagnostics))
        throw FailureError(ExitCode::InvalidPlan,
                           "The plan " + path + " is invalid; nothing was sent:\n"
                               + exchange::diagnosticsText(diagnostics));
    for (const plan::Diagnostic& d : diagnostics)
        c.reporter.message(d.text());
    return plan;
}

QJsonObject planJson(const plan::ChannelPlan& plan)
{
    // Going through the plan writer keeps this object the same as a written JSON file. The
    // writer's warnings are dropped here, so a caller that wants them told must write the plan
    // itself.
    plan::Diagnostics warnings;
    return QJsonDocument::fromJson(QByteArray::fromStdString(plan::writePlan(plan, plan::Format::Json, warnings)))
        .object();
}

QJsonArray differencesJson(const plan::Differences& differences, const char* left, const char* right)
{
    QJsonArray array;
    for (const plan::Difference& d : differences)
        array.append(QJsonObject{{QStringLiteral("field"), qs(d.field)},
                                 {QString::fromLatin1(left), qs(d.left)},
                                 {QString::fromLatin1(right), qs(d.right)}});
    return array;
}

void requirePort(const Context& c)
{
    if (c.globals.port.empty())
        throw FailureError(ExitCode::Usage, "No port given.",
                           "Use -p PORT (COMn, n, " + modcfg::serial::portForms()
                               + ") or set MODCFG_PORT; 'modcfgctl ports' lists them.");
}

Session::Session(const Context& c)
{
    requirePort(c);
    exchange::LinkOptions options = linkOptions(c.globals);
    const std::string device = exchange::devicePathFor(c.globals.port);
    // The trace is opened before the port, so a trace file that fails stops the command with the
    // port untouched.
    if (c.trace)
        options.trace = c.trace->open(device);
    m_link = exchange::openModuleLink(c.globals.port, options);
    // The guard refers to the link, so it is made after it. Members are destroyed in reverse order
    // of declaration: the module and the guard are gone before the link is.
    m_guard = std::make_unique<InterruptWatch::Guard>(c.interrupts, *m_link);
    m_module = std::make_unique<exchange::Module>(*m_link);
    c.reporter.detail("Opened " + m_link->devicePath());
}

plan::ChannelPlan Session::readPlan(std::optional<Edition> edition)
{
    // The identity is needed to build the plan from the block, so both exchanges must succeed; a
    // failure in either leaves no partial plan.
    const Identity identity = m_module->identify();
    const ParamBlock block = m_module->readBlock(edition);
    return exchange::planFromModuleBlock(block, identity, device());
}

} // namespace modcfg::ctl
