#pragma once

// What the commands share: their registration, the options several of them
// take, plan files and the session on a port.

#include "Context.h"

#include "ChannelPlan.h"
#include "Module.h"
#include "ModuleLink.h"

#include <CLI/CLI.hpp>

#include <QJsonArray>

#include <memory>
#include <optional>
#include <string>

namespace modcfg::ctl {

// Makes `body` what the command runs once the command line is parsed
// (runCommand).
void bindCommand(CLI::App& command, Context& c, Command body);

// The global options, in the order the help lists them: the port and how to
// talk over it, how plan files are read, what is printed.
void addLinkOptions(CLI::App& app, Globals& g);
void addPlanReadOptions(CLI::App& app, Globals& g);
void addOutputOptions(CLI::App& app, Globals& g);

// The formats named as the format table lists them: "json, csv (our channel
// table) or chirp-csv".
std::string formatChoices(const std::vector<plan::Format>& formats);
// Which format a written file's extension chooses: ".csv is CHIRP's CSV,
// anything else json" (`extensionWords` before each extension, `elseWords`
// before the default; the formats' titles instead of names when `titles`).
std::string outputFormatDefaults(const std::string& extensionWords, const std::string& elseWords, bool titles);
// A plan file format option (a name from the format table) named `name`.
CLI::Option* addFormatOption(CLI::App& command, const std::string& name, std::string& format, const std::string& help);
// --format of a plan read, and of a plan written.
CLI::Option* addPlanFormatOption(CLI::App& command, std::string& format);
CLI::Option* addOutputFormatOption(CLI::App& command, std::string& format);

// The link under the global options (--timeout, --retries).
exchange::LinkOptions linkOptions(const Globals& g);
// The edition that --edition asks for; nothing for "auto".
std::optional<Edition> editionOption(const Globals& g);
// How plan files are read under these options (edition, --tones-from).
plan::ReadOptions planReadOptions(const Globals& g);
// The format a --format value names; nothing when none was given.
std::optional<plan::Format> formatOption(const std::string& name);

// A plan file's bytes ('-': standard input); throws FailureError: FileError
// when it cannot be read, InvalidPlan when it is no plan file.
std::string readPlanFile(const std::string& path);
// Reads and checks a plan file; errors end the command with InvalidPlan.
plan::ChannelPlan loadPlan(const Context& c, const std::string& path, const std::string& format);
// A plan as the JSON document a plan file holds.
QJsonObject planJson(const plan::ChannelPlan& plan);
// Differences as [{"field": ..., left: ..., right: ...}].
QJsonArray differencesJson(const plan::Differences& differences, const char* left, const char* right);

// Throws FailureError(Usage) when no port was given.
void requirePort(const Context& c);

// An open port with the module's operations, a trace when asked for, and
// the link registered for Ctrl-C.
class Session {
public:
    explicit Session(const Context& c);

    exchange::Module& module() { return *m_module; }
    const std::string& device() const { return m_link->devicePath(); }

    // Identify and read: the module's settings as a full plan.
    plan::ChannelPlan readPlan(std::optional<Edition> edition);

private:
    std::unique_ptr<exchange::ModuleLink> m_link;
    std::unique_ptr<InterruptWatch::Guard> m_guard;
    std::unique_ptr<exchange::Module> m_module;
};

// Runs a command's body; a failure or an interrupt it throws is reported
// and gives the exit status.
template <class Body> int guarded(const Context& c, Body body)
{
    try {
        return body();
    } catch (const exchange::FailureError& e) {
        return c.reporter.fail(e.failure());
    } catch (const exchange::CancelledError&) {
        return c.reporter.fail({exchange::ExitCode::Interrupted, "Interrupted.", {}});
    }
}

} // namespace modcfg::ctl
