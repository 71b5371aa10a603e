#include "Backup.h"

#include "Failure.h"

#include <QDir>
#include <QSaveFile>

#include <cstdlib>
#include <ctime>
#include <mutex>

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
        name += plain ? c : '_';
    }
    return name.empty() || name[0] == '.' ? "unknown" + name : name;
}

std::string timeStamp(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm local {};
    localtime_r(&seconds, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
    return text;
}

[[noreturn]] void fail(const std::string& what, const std::string& path, const QString& cause)
{
    throw FailureError(ExitCode::BackupFailed,
                       "Cannot save the backup: " + what + " " + path + " (" + cause.toStdString() + "). Nothing was sent.",
                       "Make the folder writable, or set XDG_STATE_HOME to a writable folder; --no-backup writes "
                       "without a backup.");
}

} // namespace

std::string defaultBackupDirectory()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && *state)
        base = state;
    else
        base = QDir::homePath().toStdString() + "/.local/state";
    return base + "/modcfg/backups";
}

std::string saveBackup(const plan::ChannelPlan& plan, const std::string& directory,
                       std::chrono::system_clock::time_point when)
{
    const QString dir = QString::fromStdString(directory);
    if (!QDir().mkpath(dir))
        fail("cannot make the folder", directory, QStringLiteral("it cannot be created"));
    const std::string stem = directory + "/" + safeName(plan.model.value_or("")) + "-" + safeName(plan.version.value_or(""))
        + "-" + timeStamp(when);
    // Ports programmed in parallel save backups of the same model within the
    // same millisecond: choosing the free name and taking it is one step.
    static std::mutex naming;
    const std::lock_guard<std::mutex> lock(naming);
    std::string path = stem + ".json";
    for (int n = 2; QFile::exists(QString::fromStdString(path)); ++n)
        path = stem + "-" + std::to_string(n) + ".json";

    plan::Diagnostics warnings;
    const std::string json = plan::writePlan(plan, plan::Format::Json, warnings);
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        fail("cannot create", path, file.errorString());
    if (file.write(json.data(), static_cast<qint64>(json.size())) != static_cast<qint64>(json.size()))
        fail("cannot write", path, file.errorString());
    if (!file.commit())
        fail("cannot write", path, file.errorString());
    return path;
}

} // namespace modcfg::exchange
