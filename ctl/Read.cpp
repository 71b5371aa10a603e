// read: the module's settings as a plan, printed or saved.

#include "CommandSupport.h"
#include "Subcommands.h"

#include "OutputFile.h"

namespace modcfg::ctl {

namespace {

struct ReadArgs {
    std::string output;
    std::string format;
};

// Any part the plan lacks shows as "?", as in "? 1.2 (? edition)".
std::string moduleText(const plan::ChannelPlan& p)
{
    return p.model.value_or("?") + " " + p.version.value_or("?") + " ("
        + (p.edition ? plan::editionName(*p.edition) : "?") + " edition)";
}

int runRead(const Context& c, const ReadArgs& a)
{
    return guarded(c, [&] {
        const bool toStdout = a.output.empty() || a.output == "-";
        // On standard output only --format counts, with JSON when it is not given. For a file, the
        // path is passed along with the option, so both can bear on the choice.
        const plan::Format format = toStdout ? formatOption(a.format).value_or(plan::Format::Json)
                                             : plan::formatForOutput(a.output, formatOption(a.format));
        // A file that cannot be written is found before the module is asked.
        std::optional<exchange::OutputFile> file;
        if (!toStdout)
            file.emplace(a.output, exchange::OutputFile::Mode::Replace);
        Session session(c);
        const plan::ChannelPlan plan = session.readPlan(editionOption(c.globals));
        plan::Diagnostics warnings;
        const std::string text = plan::writePlan(plan, format, warnings);
        for (const plan::Diagnostic& d : warnings)
            c.reporter.message(d.text());
        // These three are dereferenced unchecked: readPlan() must have set the model, version and
        // edition.
        QJsonObject result{{QStringLiteral("model"), qs(*plan.model)},
                           {QStringLiteral("version"), qs(*plan.version)},
                           {QStringLiteral("edition"), qs(plan::editionName(*plan.edition))}};
        if (toStdout) {
            // Only this branch puts the plan itself into the result; the file branch gives the
            // path instead.
            result.insert(QStringLiteral("plan"), planJson(plan));
            return c.reporter.succeed(result, text);
        }
        file->write(text);
        // Reached only once the plan has been read, converted and written; a failure thrown
        // earlier leaves without a commit.
        file->commit();
        result.insert(QStringLiteral("file"), qs(a.output));
        c.reporter.message("Read the " + moduleText(plan) + " on " + session.device() + " into " + a.output + ".");
        return c.reporter.succeed(result, "");
    });
}

} // namespace

void addReadCommand(CLI::App& app, Context& c)
{
    // Shared because the options are filled in during parsing, after this function has returned;
    // the bound callback keeps the struct alive until then.
    const auto args = std::make_shared<ReadArgs>();
    auto* read = app.add_subcommand("read", "read the module's settings as a channel plan");
    read->add_option("-o,--output", args->output, "save to FILE instead of printing ('-': stdout)")->type_name("FILE");
    addOutputFormatOption(*read, args->format);
    bindCommand(*read, c, [args](const Context& c) { return runRead(c, *args); });
}

} // namespace modcfg::ctl
