#pragma once

// Runs modcfgctl as a process of its own, with the test's environment (its
// private port directory) plus the variables given.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <fstream>
#include <string>

struct CtlResult {
    int exit = -1; // -1: did not finish normally
    QString out;
    QString err;
};

inline CtlResult runProcess(const QString& program, const QStringList& args,
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), int timeoutMs = 30000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    CtlResult result;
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
