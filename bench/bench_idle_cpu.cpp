// CPU that the window uses while it sits with a port open, a module found
// and the 2-second poll running: this process's CPU time over a stretch of
// its event loop, as a share of one core. The simulated module runs as a
// separate program (modsim), so its own work is not counted.
//   bench_idle_cpu [seconds]   (default 10)

#include "EditCombo.h"
#include "Fonts.h"
#include "UMainForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <time.h>

using modcfg::widgets::installFontSubstitutes;

namespace {

constexpr double kGoalShare = 0.005;
constexpr unsigned kPort = 9;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs the event loop for `ms`.
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The simulated module as a program of its own, published as COM<kPort> in
// this process's port directory. It prints one line per request received.
class ModuleProcess {
public:
    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(MODSIM_PROGRAM), {QStringLiteral("--port"), QString::number(kPort)});
        if (!m_process.waitForStarted(5000))
            return false;
        while (m_process.canReadLine() || m_process.waitForReadyRead(5000)) {
            if (m_process.readLine().startsWith("COM" + QByteArray::number(kPort) + ' '))
                return true;
        }
        return false;
    }
    ~ModuleProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    // Identify requests printed since the last call.
    int takeIdentifications()
    {
        int count = 0;
        while (m_process.canReadLine()) {
            if (m_process.readLine().trimmed() == "request: AAFAA")
                ++count;
        }
        return count;
    }

private:
    QProcess m_process;
};

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime; // a private port directory, inherited by modsim
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    installFontSubstitutes();

    ModuleProcess module;
    if (!runtime.isValid() || !module.start()) {
        std::fprintf(stderr, "bench_idle_cpu: cannot start %s\n", MODSIM_PROGRAM);
        return 2;
    }
    TfrmMain form(modcfg::Edition::Bandwidth);
    form.show();
    form.cbxComm->selectItem(static_cast<int>(kPort) - 1);
    form.btnOpen->click();
    if (!form.deviceFound() || !form.Timer1->isActive()) {
        std::fprintf(stderr, "bench_idle_cpu: the window did not find the simulated module\n");
        return 2;
    }
    runEventLoop(500); // let the window settle after OPEN and READ
    module.takeIdentifications();

    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runEventLoop(seconds * 1000);
    const double cpu = processCpuSeconds() - cpuBefore;
    const double share = cpu / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
    const int identifications = module.takeIdentifications();
    if (!form.deviceFound() || identifications == 0) {
        std::fprintf(stderr, "bench_idle_cpu: the module was lost or not polled (%d identifications)\n",
                     identifications);
        return 2;
    }
    const bool met = share < kGoalShare;
    std::printf("idle CPU with a module found and the poll running: %.3f %% of one core (%.1f ms of CPU in %.1f s, "
                "%d identifications; goal: under %.1f %%) %s\n",
                share * 100, cpu * 1000, static_cast<double>(wall.elapsed()) / 1000, identifications, kGoalShare * 100,
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
