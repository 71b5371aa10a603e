// volume: sets the module's volume.

#include "CommandSupport.h"
#include "Commands.h"
#include "RecordSupport.h"
#include "Subcommands.h"

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::FailureError;

namespace {

int runVolume(const Context& c, int level)
{
    return guarded(c, [&] {
        // Tested before a record is started or the port opened, so a level out of range leaves no
        // trace of a run.
        if (!isVolumeLevel(level))
            throw FailureError(ExitCode::Usage, "The " + volumeRangeText(level) + "; nothing was sent.");
        const CommandRecords records(c);
        RecordDraft draft = records.start("volume", c.globals.port);
        const RecordedOperation recorded(&records, draft);
        // Declared outside the operation because the closing message names the device after the
        // session has ended.
        std::string device;
        recorded.run([&] {
            Session session(c);
            device = session.device();
            describePort(draft.record, device);
            // Told just before the request goes out, since from here on an interrupt can no longer
            // promise an untouched module. The watch is optional, hence the test.
            if (c.interrupts)
                c.interrupts->changingModule();
            session.module().setVolume(level);
        });
        // Acknowledged, not read back: the module does not report its volume.
        draft.record.result = records::kSent;
        // A level of 5 is recorded as "volume=5".
        draft.record.changed = "volume=" + std::to_string(level);
        describeFailure(draft.record, {});
        // Kept last, once the result and the change are in the draft. The delivery text goes out
        // with the result.
        const std::string delivery = recorded.keep();
        return c.reporter.succeed({{QStringLiteral("volume"), level},
                                   {QStringLiteral("id"), qs(draft.record.id)},
                                   {QStringLiteral("record"), qs(delivery)}},
                                  "Volume set to " + std::to_string(level) + " on " + device + ".\n");
    });
}

} // namespace

void addVolumeCommand(CLI::App& app, Context& c)
{
    // Shared with the callback, because the parser stores the number after this function returns.
    const auto level = std::make_shared<int>(0);
    auto* volume = app.add_subcommand("volume", "set the volume");
    // The range is checked when the command runs, to say it in the module's words.
    volume->add_option("N", *level, "0 to " + std::to_string(kMaxVolume))->required();
    bindCommand(*volume, c, [level](const Context& c) { return runVolume(c, *level); });
}

} // namespace modcfg::ctl
