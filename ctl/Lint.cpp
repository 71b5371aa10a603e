// lint: a plan file's problems, without a module.

#include "CommandSupport.h"
#include "Subcommands.h"

namespace modcfg::ctl {

namespace {

struct LintArgs {
    std::string file;
    std::string format;
};

int runLint(const Context& c, const LintArgs& a)
{
    // The bytes are read once and serve both the choice of format and the check, as standard input
    // could not be read a second time.
    return guarded(c, [&] {
        const std::string bytes = readPlanFile(a.file);
        const plan::ReadOptions options = planReadOptions(c.globals);
        const plan::Diagnostics diagnostics = plan::lintPlan(bytes,
                                                             plan::formatForPath(a.file, formatOption(a.format), bytes),
                                                             a.file, options, editionOption(c.globals));
        QJsonArray array;
        std::string text;
        for (const plan::Diagnostic& d : diagnostics) {
            // Each diagnostic is kept in both forms, for JSON and for text. Any severity other
            // than Error is listed as "warning".
            array.append(QJsonObject{
                {QStringLiteral("severity"),
                 d.severity == plan::Diagnostic::Severity::Error ? QStringLiteral("error") : QStringLiteral("warning")},
                {QStringLiteral("text"), qs(d.text())}});
            text += d.markedText() + "\n";
        }
        // Only errors make the plan invalid. A plan with nothing but warnings ends in success, and
        // the warnings are still passed on in the text and the result.
        if (plan::hasErrors(diagnostics)) {
            c.reporter.data(text);
            return c.reporter.fail({exchange::ExitCode::InvalidPlan, a.file + " is not a valid plan.", {}},
                                   {{QStringLiteral("diagnostics"), array}});
        }
        return c.reporter.succeed({{QStringLiteral("diagnostics"), array}}, text);
    });
}

} // namespace

void addLintCommand(CLI::App& app, Context& c)
{
    // The options are filled in by parsing, after this function has returned, so the lambda shares
    // ownership of them.
    const auto args = std::make_shared<LintArgs>();
    auto* lint = app.add_subcommand("lint", "check a plan file: exit 0 when valid, 3 with its problems");
    lint->add_option("FILE", args->file, "the plan ('-': standard input)")->required();
    addPlanFormatOption(*lint, args->format);
    bindCommand(*lint, c, [args](const Context& c) { return runLint(c, *args); });
}

} // namespace modcfg::ctl
