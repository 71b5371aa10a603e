// Modules behind ser2net on loopback, as whole modcfgctl processes:
//  1. `write` (backup, write, read back) over rfc2217:// against the same
//     write on the local pseudo-terminal, alternating;
//  2. `batch` of 8 remote modules against `write` of one remote module.
//   bench_netports [rounds]   (default 5)

#include "CtlRun.h"
#include "LineTiming.h"
#include "ModuleSimulator.h"
#include "Ser2net.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using modcfg::sim::ModuleSimulator;

namespace {

// Goals are ratios of medians: with a local median of 1000 ms, a remote one up to 1100 ms meets
// 1.10.
constexpr double kRemoteGoal = 1.10;
constexpr double kBatchGoal = 1.25;
constexpr int kModules = 8;

// median() needs at least one run. CtlBench raises a requested round count below 1 to 1, and
// main() returns on a failed run before asking for a median.
struct Figure {
    std::vector<double> runs;
    double median() const { return modcfg::bench::median(runs); }
};

// Stores only successful runs, since timeCtlRun() marks failure with a negative time that would
// distort the median.
bool timeInto(Figure& figure, const QStringList& args)
{
    const double ms = modcfg::bench::timeCtlRun(args, 60000);
    if (ms < 0)
        return false;
    figure.runs.push_back(ms);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const modcfg::bench::CtlBench setup(argc, argv, 5);
    std::vector<std::unique_ptr<ModuleSimulator>> modules;
    std::vector<std::string> devices;
    for (int i = 0; i < kModules; ++i) {
        modules.push_back(std::make_unique<ModuleSimulator>());
        devices.push_back(modules.back()->devicePath());
    }
    // Declared before the server, so on exit the server goes first, then its directory, then the
    // simulators whose devices it was given.
    QTemporaryDir dir;
    std::unique_ptr<modcfg::testsupport::Ser2net> server;
    // Failure to set up ser2net arrives as an exception and ends with status 2, meaning nothing
    // was measured.
    try {
        server = std::make_unique<modcfg::testsupport::Ser2net>(devices, dir.path().toStdString());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_netports: %s\n", e.what());
        return 2;
    }
    QStringList addresses;
    for (const auto& line : server->lines())
        addresses << QString::fromStdString(line.rfc2217());
    const QString local = QStringLiteral("COM%1").arg(modules.front()->port());

    Figure locals, remotes, batches;
    // The plan changes at every step, so no write repeats the one before it: round 0 uses a, b, a
    // and round 1 uses b, a, b. The || chain runs the three in order and stops at the first
    // failure.
    for (int i = 0; i < setup.rounds; ++i) {
        if (!timeInto(locals, {"-q", "-p", local, "write", setup.plan(i)})
            || !timeInto(remotes, {"-q", "-p", addresses.first(), "write", setup.plan(i + 1)})
            || !timeInto(batches, {"-q", "batch", setup.plan(i), "--ports", addresses.join(',')})) {
            std::fprintf(stderr, "bench_netports: a run failed\n");
            return 2;
        }
    }
    const double remoteRatio = remotes.median() / locals.median();
    // Both sides go through ser2net, so the network cost largely cancels out. Eight modules
    // handled one after another would give a ratio near 8.
    const double batchRatio = batches.median() / remotes.median();
    std::printf(
        "modcfgctl write over rfc2217:// (ser2net on loopback): median %.1f ms; on the local pty: median %.1f ms; "
        "%d rounds; ratio %.3f (goal: at most %.2f) %s\n",
        remotes.median(), locals.median(), setup.rounds, remoteRatio, kRemoteGoal,
        remoteRatio <= kRemoteGoal ? "met" : "MISSED");
    std::printf("modcfgctl batch of %d remote modules: median %.1f ms; write of one remote module: median %.1f ms; "
                "ratio %.3f (goal: at most %.2f) %s\n",
                kModules, batches.median(), remotes.median(), batchRatio, kBatchGoal,
                batchRatio <= kBatchGoal ? "met" : "MISSED");
    // Status 0 means both goals were met, 1 that at least one was missed.
    return remoteRatio <= kRemoteGoal && batchRatio <= kBatchGoal ? 0 : 1;
}
