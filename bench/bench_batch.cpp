// modcfgctl batch programming 8 simulated modules (each backed up, written,
// read back and compared) against modcfgctl write doing the same to one, both
// as whole processes from start to exit. The ports run in parallel, so the
// batch should take little longer than one module: the 2-core machine must
// not serialise them.
//   bench_batch [rounds]   (default 5)

#include "ModuleSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr double kGoal = 1.25;
constexpr int kModules = 8;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Milliseconds from start to exit; negative when the run failed.
double timeRun(const QStringList& args)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(MODCFGCTL_PROGRAM), args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s%s", process.readAllStandardOutput().constData(), process.readAllStandardError().constData());
        return -1;
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir runtime;
    QTemporaryDir files;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", files.path().toLocal8Bit());

    std::vector<std::unique_ptr<ModuleSimulator>> modules;
    QStringList ports;
    for (int i = 0; i < kModules; ++i) {
        modules.push_back(std::make_unique<ModuleSimulator>());
        ports << QStringLiteral("COM%1").arg(modules.back()->port());
    }
    // Alternating plans, so that every write changes the module.
    const QString plans[2] = {files.path() + "/a.json", files.path() + "/b.json"};
    std::ofstream(plans[0].toStdString()) << R"({"squelch": 3})";
    std::ofstream(plans[1].toStdString()) << R"({"squelch": 4})";

    std::vector<double> singles;
    std::vector<double> batches;
    for (int i = 0; i < rounds; ++i) {
        const double single = timeRun({"-q", "-p", ports.first(), "write", plans[i % 2]});
        const double batch = timeRun({"-q", "batch", plans[i % 2], "--ports", ports.join(',')});
        if (single < 0 || batch < 0) {
            std::fprintf(stderr, "bench_batch: a run failed\n");
            return 2;
        }
        singles.push_back(single);
        batches.push_back(batch);
    }
    const double single = median(singles);
    const double batch = median(batches);
    const double ratio = batch / single;
    std::printf("modcfgctl batch of %d modules: median %.1f ms (min %.1f, max %.1f); write of one: median %.1f ms "
                "(min %.1f, max %.1f); %d rounds; ratio %.3f (goal: at most %.2f) %s\n",
                kModules, batch, *std::min_element(batches.begin(), batches.end()),
                *std::max_element(batches.begin(), batches.end()), single,
                *std::min_element(singles.begin(), singles.end()), *std::max_element(singles.begin(), singles.end()),
                rounds, ratio, kGoal, ratio <= kGoal ? "met" : "MISSED");
    return ratio <= kGoal ? 0 : 1;
}
