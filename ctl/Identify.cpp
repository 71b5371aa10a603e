// identify: the module's model and version.

#include "CommandSupport.h"
#include "Subcommands.h"

namespace modcfg::ctl {

namespace {

int runIdentify(const Context& c)
{
    return guarded(c, [&] {
        // Built inside the guarded body, so that a failure to set up the session takes the same
        // path as one from identify().
        Session session(c);
        const Identity identity = session.module().identify();
        // The device appears only in the result object; the text has just model and version.
        return c.reporter.succeed({{QStringLiteral("model"), qs(identity.model)},
                                   {QStringLiteral("version"), qs(identity.version)},
                                   {QStringLiteral("device"), qs(session.device())}},
                                  identity.model + " " + identity.version + "\n");
    });
}

} // namespace

void addIdentifyCommand(CLI::App& app, Context& c)
{
    auto* identify = app.add_subcommand("identify", "print the module's model and version");
    bindCommand(*identify, c, runIdentify);
}

} // namespace modcfg::ctl
