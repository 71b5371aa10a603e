/*
 * Saves a plan as a JSON file in the backup folder, under a name built from model, version and
 * local time. The default folder comes from the state home and may be empty, which saveBackup
 * turns into an error instead of writing somewhere unexpected. Whatever goes wrong here ends as a
 * BackupFailed error saying that nothing was sent, so a backup has to be saved before the first
 * write to the module for that text to hold.
 */
#include "Backup.h"

#include "StateHome.h"

#include "Failure.h"
#include "OutputFile.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace modcfg::exchange {

namespace {

// Letters, digits, '.', '-' and '_' only, so that the name is one safe path
// component whatever the module reports.
std::string safeName(const std::string& text)
{
    std::string name;
    for (char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_';
        // Replaced byte by byte: "A/1 b" becomes "A_1_b", and a two-byte UTF-8 letter becomes two
        // underscores.
        name += plain ? c : '_';
    }
    // A leading dot would hide the file, and an empty part would leave a gap in the name; ""
    // becomes "unknown" and ".x" becomes "unknown.x".
    return name.empty() || name[0] == '.' ? "unknown" + name : name;
}

// Local time down to the millisecond, as in "20240102-030405.678". Names sort by time within one
// model and version, but a clock set back can repeat one, which the numbering in saveBackup
// absorbs.
std::string timeStamp(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
    return text;
}

// Marked noreturn so that saveBackup may end in a call to it without returning a path.
[[noreturn]] void fail(const std::string& what, const std::string& path, const std::string& cause)
{
    throw FailureError(
        ExitCode::BackupFailed, "Cannot save the backup: " + what + " " + path + " (" + cause + "). Nothing was sent.",
        "Free some space or make the folder writable, or set XDG_STATE_HOME to another folder; --no-backup writes "
        "without a backup.",
        Remedy::FreeBackupFolder);
}

} // namespace

std::string defaultBackupDirectory()
{
    const std::string home = stateHome();
    return home.empty() ? std::string() : home + "/modcfg/backups";
}

std::string saveBackup(const plan::ChannelPlan& plan, const std::string& directory,
                       std::chrono::system_clock::time_point when)
{
    if (directory.empty())
        throw FailureError(ExitCode::BackupFailed,
                           "Cannot save the backup: no folder for it, as neither HOME nor XDG_STATE_HOME is an "
                           "absolute path. Nothing was sent.",
                           "Set HOME (or XDG_STATE_HOME) to an absolute folder; --no-backup writes without a backup.");
    // The error code form reports through made instead of throwing, so the cause can be worded
    // here. Missing parents are made too, and a folder that exists already is no error.
    std::error_code made;
    std::filesystem::create_directories(directory, made);
    if (made)
        fail("cannot make the folder", directory, made.message());
    plan::Diagnostics warnings;
    const std::string json = plan::writePlan(plan, plan::Format::Json, warnings);
    // A plan without a model or version gets "unknown" in that place.
    const std::string stem = directory + "/" + safeName(plan.model.value_or("")) + "-"
        + safeName(plan.version.value_or("")) + "-" + timeStamp(when);
    try {
        // Written in full and synced before it has a name; the name is taken
        // exclusively, so that backups saved at the same time by other
        // processes, or anything planted under that name, are never replaced.
        OutputFile file = OutputFile::unnamed(directory);
        file.write(json);
        // A name already taken moves on to the next: "x.json", then "x-2.json", "x-3.json" and so
        // on. The data is written once, before the loop; only the naming is repeated.
        for (int n = 1; n <= 1000; ++n) {
            const std::string path = stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".json";
            if (file.commitNew(path))
                return path;
        }
        fail("cannot find a free name for", stem + ".json", "1000 names taken");
    } catch (const OutputError& e) {
        fail("cannot write in", directory, e.reason());
    }
}

} // namespace modcfg::exchange
