#pragma once

// modcfgctl run as a whole process by the benchmarks (MODCFGCTL_PROGRAM).

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace modcfg::bench {

// Milliseconds from start to exit; negative when the run failed or took
// longer than `timeoutMs` (its output is printed then).
inline double timeCtlRun(const QStringList& args, int timeoutMs)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(MODCFGCTL_PROGRAM), args);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        std::fprintf(stderr, "%s%s", process.readAllStandardOutput().constData(),
                     process.readAllStandardError().constData());
        return -1;
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// What both modcfgctl benchmarks start from: the rounds asked for (the first
// argument), private port and state directories, and two plans that differ,
// so that alternating writes always change the module.
class CtlBench {
public:
    CtlBench(int argc, char** argv, int defaultRounds)
        : rounds(argc > 1 ? std::max(1, std::atoi(argv[1])) : defaultRounds)
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        qputenv("XDG_STATE_HOME", m_files.path().toLocal8Bit());
        std::ofstream(plan(0).toStdString()) << R"({"squelch": 3})";
        std::ofstream(plan(1).toStdString()) << R"({"squelch": 4})";
    }

    const int rounds;
    QString file(const QString& name) const { return m_files.path() + QStringLiteral("/") + name; }
    QString plan(int round) const { return file(round % 2 ? QStringLiteral("b.json") : QStringLiteral("a.json")); }

private:
    QTemporaryDir m_runtime;
    QTemporaryDir m_files;
};

} // namespace modcfg::bench
