// diff: two plans, each a file or the module on the port.

#include "CommandSupport.h"
#include "Subcommands.h"

namespace modcfg::ctl {

namespace {

struct DiffArgs {
    std::string left;
    std::string right;
    std::string format;
};

int runDiff(const Context& c, const DiffArgs& a)
{
    return guarded(c, [&] {
        // Created by the first side that is 'port'. Two files therefore need no session, and
        // 'port' on both sides reads twice through the same one.
        std::unique_ptr<Session> session;
        auto load = [&](const std::string& name) {
            // Only the exact word 'port' means the module; a file of that name has to be given
            // with a path, such as './port'.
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
        // The order counts when both sides name an edition: the left is fitted to the right's
        // first, and the next step uses whatever edition the fitted left then carries.
        if (right.edition)
            left = plan::fitToEdition(left, *right.edition, notes);
        if (left.edition)
            right = plan::fitToEdition(right, *left.edition, notes);
        // Sent before the comparison, so the notes on fitting appear even when the plans turn out
        // equal.
        for (const plan::Diagnostic& d : notes)
            c.reporter.message(d.text());
        const plan::Differences differences = plan::diffPlans(left, right);
        const QJsonObject result{{QStringLiteral("differences"), differencesJson(differences, "left", "right")}};
        if (differences.empty())
            return c.reporter.succeed(result, "");
        const auto label = [&](const std::string& name) {
            return name == "port" && session ? session->device() : name;
        };
        c.reporter.data("Differences (" + label(a.left) + " | " + label(a.right) + "):\n"
                        + plan::differencesText(differences) + "\n");
        // Differences are an outcome, not an error in reading: the listing has already gone out as
        // data, and this adds the count and the exit status.
        return c.reporter.fail(
            {exchange::ExitCode::Differences, std::to_string(differences.size()) + " field(s) differ.", {}}, result);
    });
}

} // namespace

void addDiffCommand(CLI::App& app, Context& c)
{
    const auto args = std::make_shared<DiffArgs>();
    auto* diff = app.add_subcommand("diff", "compare two plans, each a file or 'port': exit 0 when equal, 1 when not");
    diff->add_option("A", args->left, "a plan file or 'port'")->required();
    diff->add_option("B", args->right, "a plan file or 'port'")->required();
    addPlanFormatOption(*diff, args->format);
    bindCommand(*diff, c, [args](const Context& c) { return runDiff(c, *args); });
}

} // namespace modcfg::ctl
