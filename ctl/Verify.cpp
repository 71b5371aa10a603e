// verify: the module against a plan.

#include "CommandSupport.h"
#include "Subcommands.h"

namespace modcfg::ctl {

namespace {

struct VerifyArgs {
    std::string file;
    std::string format;
};

// The plan is loaded before the session exists, so a plan that cannot be loaded ends the command
// without a session being made.
int runVerify(const Context& c, const VerifyArgs& a)
{
    return guarded(c, [&] {
        const plan::ChannelPlan wanted = loadPlan(c, a.file, a.format);
        Session session(c);
        // The edition option may narrow what is accepted. The edition of the plan read back is
        // used unchecked below, so readPlan has to set it.
        const plan::ChannelPlan held = session.readPlan(editionOption(c.globals));
        plan::Diagnostics notes;
        // The wanted plan is first fitted to the edition the module turned out to have, so that
        // both sides are compared in the same terms. What the fitting has to say lands in notes
        // and is told before the result.
        const plan::Differences differences = plan::comparePlans(plan::fitToEdition(wanted, *held.edition, notes),
                                                                 held);
        for (const plan::Diagnostic& d : notes)
            c.reporter.message(d.text());
        QJsonObject result{{QStringLiteral("device"), qs(session.device())},
                           {QStringLiteral("differences"), differencesJson(differences, "plan", "module")}};
        if (differences.empty())
            return c.reporter.succeed(result, "The module on " + session.device() + " holds the plan.\n");
        c.reporter.data("Differences (plan | module):\n" + plan::differencesText(differences) + "\n");
        // The differences go into the result of a failure too, so that a script gets the fields
        // and not just the exit code.
        return c.reporter.fail({exchange::ExitCode::Differences,
                                "The module on " + session.device() + " differs from " + a.file + " in "
                                    + std::to_string(differences.size()) + " field(s).",
                                {}},
                               result);
    });
}

} // namespace

void addVerifyCommand(CLI::App& app, Context& c)
{
    const auto args = std::make_shared<VerifyArgs>();
    auto* verify = app.add_subcommand("verify",
                                      "compare the module with a plan: exit 0 when equal, 1 with the differences");
    verify->add_option("FILE", args->file, "the plan ('-': standard input)")->required();
    addPlanFormatOption(*verify, args->format);
    // The parser fills args after this function has returned. The shared pointer, copied into the
    // callback, keeps them alive until then.
    bindCommand(*verify, c, [args](const Context& c) { return runVerify(c, *args); });
}

} // namespace modcfg::ctl
