// convert: a plan file into another format.

#include "CommandSupport.h"
#include "Subcommands.h"

#include "OutputFile.h"

namespace modcfg::ctl {

namespace {

struct ConvertArgs {
    std::string input;
    std::string output;
    std::string from;
    std::string to;
};

// A whole document to a file ("-": stdout), in place only once complete.
void saveText(const Context& c, const std::string& path, const std::string& text)
{
    // Standard output is left to the reporter, so no OutputFile is opened for '-'.
    if (path == "-") {
        c.reporter.data(text);
        return;
    }
    exchange::OutputFile file(path, exchange::OutputFile::Mode::Replace);
    file.write(text);
    file.commit();
}

// Converts wholly in memory and saves last, so a plan that does not convert leaves OUT untouched.
int runConvert(const Context& c, const ConvertArgs& a)
{
    return guarded(c, [&] {
        const std::string bytes = readPlanFile(a.input);
        const plan::ReadOptions options = planReadOptions(c.globals);
        const plan::Format in = plan::formatForPath(a.input, formatOption(a.from), bytes);
        const plan::Format out = plan::formatForOutput(a.output, formatOption(a.to));
        const plan::Conversion conversion = plan::convertPlan(bytes, in, a.input, out, options);
        // Reported before the outcome is tested, so the reasons for a failed conversion come ahead
        // of the InvalidPlan error.
        for (const plan::Diagnostic& d : conversion.diagnostics)
            c.reporter.message(d.text());
        if (!conversion.ok)
            throw exchange::FailureError(exchange::ExitCode::InvalidPlan,
                                         "Cannot convert " + a.input + "; " + a.output + " was not written.");
        saveText(c, a.output, conversion.output);
        QJsonObject result{{QStringLiteral("file"), qs(a.output)}};
        // With '-' there is no file to look in, so the result object carries the converted text as
        // well; for a named OUT it holds only the name.
        if (a.output == "-")
            result.insert(QStringLiteral("output"), qs(conversion.output));
        return c.reporter.succeed(result, "");
    });
}

} // namespace

void addConvertCommand(CLI::App& app, Context& c)
{
    // Parsing writes into args after this function has returned, and the bound lambda reads them
    // later; shared ownership keeps them alive until then.
    const auto args = std::make_shared<ConvertArgs>();
    auto* convert = app.add_subcommand("convert", "convert a plan file to another format (OUT '-' is stdout)");
    convert->add_option("IN", args->input, "the plan to read ('-': standard input)")->required();
    convert->add_option("OUT", args->output, "the file to write")->required();
    addFormatOption(*convert, "--from", args->from, "format of IN");
    addOutputFormatOption(*convert, args->to);
    bindCommand(*convert, c, [args](const Context& c) { return runConvert(c, *args); });
}

} // namespace modcfg::ctl
