#pragma once

#include <QProcess>
#include <QString>

namespace modcfg::testsupport {

// Runs the open probe in a process of its own (the same port directory
// through the inherited environment): 0 when it opened port `port`, 1 when
// refused, -1 when it could not run.
inline int openPortInOtherProcess(unsigned port)
{
    QProcess probe;
    probe.start(QStringLiteral(PORT_OPEN_PROBE), {QString::number(port)});
    if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit)
        return -1;
    return probe.exitCode();
}

} // namespace modcfg::testsupport
