#pragma once

// Runs modcfgctl as a process of its own, with the test's environment (its
// private port directory) plus the variables given, against simulated modules.

#include "ModuleSimulator.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <fstream>
#include <optional>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

struct CtlResult {
    int exit = -1; // -1: did not finish normally
    QString out;
    QString err;
};

// Runs `program`; with `input`, that is its standard input, closed after it.
inline CtlResult runProcess(const QString& program, const QStringList& args,
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                            int timeoutMs = 30000, const std::optional<QByteArray>& input = std::nullopt)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    CtlResult result;
    if (input) {
        if (!process.waitForStarted(10000))
            return result;
        process.write(*input);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// A state directory of its own for each test, so that backups land there.
class CtlEnvironment {
public:
    CtlEnvironment()
    {
        m_env.insert(QStringLiteral("XDG_STATE_HOME"), m_state.path());
        m_env.remove(QStringLiteral("MODCFG_PORT"));
    }
    QProcessEnvironment& env() { return m_env; }
    QString stateDir() const { return m_state.path(); }
    QString backupDir() const { return m_state.path() + QStringLiteral("/modcfg/backups"); }

    CtlResult run(const QStringList& args, int timeoutMs = 30000)
    {
        return runProcess(QStringLiteral(MODCFGCTL_PROGRAM), args, m_env, timeoutMs);
    }

    // Writes `text` to a file in the state directory's sibling and returns its path.
    QString file(const QString& name, const std::string& text)
    {
        const QString path = m_files.path() + QStringLiteral("/") + name;
        std::ofstream(path.toStdString(), std::ios::binary) << text;
        return path;
    }

private:
    QTemporaryDir m_state;
    QTemporaryDir m_files;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
};

// Runs modcfgctl as nobody without groups; false when this cannot be done here.
inline bool runAsNobody(const QStringList& args, CtlResult* result)
{
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return false;
    *result = runProcess(
        QStringLiteral("setpriv"),
        QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", QStringLiteral(MODCFGCTL_PROGRAM)} + args);
    return !(result->exit == 126 || result->exit == 127
             || (result->err.contains("Permission denied") && result->err.contains(MODCFGCTL_PROGRAM)));
}

// The port name modcfgctl takes for a simulated module.
inline QString port(const modcfg::sim::ModuleSimulator& module)
{
    return QStringLiteral("COM%1").arg(module.port());
}

// Whether the module has been sent a write request.
inline bool receivedWrite(const modcfg::sim::ModuleSimulator& module)
{
    for (const std::string& request : module.requests()) {
        if (request.rfind("AAFA3", 0) == 0)
            return true;
    }
    return false;
}

// A simulated module whose device belongs to root:dialout with mode 0660, as
// udev leaves an adapter; `hasGroup` is false on a machine without the group
// dialout, `handedOver` whether the owner and mode could be set.
struct DialoutModule {
    DialoutModule()
    {
        if (const group* dialout = getgrnam("dialout")) {
            hasGroup = true;
            handedOver = ::chown(device.c_str(), 0, dialout->gr_gid) == 0 && ::chmod(device.c_str(), 0660) == 0;
        }
    }
    modcfg::sim::ModuleSimulator module;
    const std::string device = module.devicePath();
    bool hasGroup = false;
    bool handedOver = false;
};
