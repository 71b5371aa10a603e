// volume: sets the module's volume.

#include "CommandSupport.h"
#include "Commands.h"
#include "Subcommands.h"

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::FailureError;

namespace {

int runVolume(const Context& c, int level)
{
    return guarded(c, [&] {
        if (!isVolumeLevel(level))
            throw FailureError(ExitCode::Usage, "The " + volumeRangeText(level) + "; nothing was sent.");
        Session session(c);
        if (c.interrupts)
            c.interrupts->changingModule();
        session.module().setVolume(level);
        return c.reporter.succeed({{QStringLiteral("volume"), level}},
                                  "Volume set to " + std::to_string(level) + " on " + session.device() + ".\n");
    });
}

} // namespace

void addVolumeCommand(CLI::App& app, Context& c)
{
    const auto level = std::make_shared<int>(0);
    auto* volume = app.add_subcommand("volume", "set the volume");
    // The range is checked when the command runs, to say it in the module's words.
    volume->add_option("N", *level, "0 to " + std::to_string(kMaxVolume))->required();
    bindCommand(*volume, c, [level](const Context& c) { return runVolume(c, *level); });
}

} // namespace modcfg::ctl
