// modcfgctl batch programming 8 simulated modules (each backed up, written,
// read back and compared) against modcfgctl write doing the same to one, both
// as whole processes from start to exit. The ports run in parallel, so the
// batch should take little longer than one module: the 2-core machine must
// not serialise them.
//   bench_batch [rounds]   (default 5)

#include "CtlRun.h"
#include "LineTiming.h"
#include "ModuleSimulator.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using modcfg::sim::ModuleSimulator;

namespace {

constexpr double kGoal = 1.25;
constexpr int kModules = 8;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const modcfg::bench::CtlBench setup(argc, argv, 5);

    std::vector<std::unique_ptr<ModuleSimulator>> modules;
    QStringList ports;
    for (int i = 0; i < kModules; ++i) {
        modules.push_back(std::make_unique<ModuleSimulator>());
        ports << QStringLiteral("COM%1").arg(modules.back()->port());
    }

    std::vector<double> singles;
    std::vector<double> batches;
    for (int i = 0; i < setup.rounds; ++i) {
        const double single = modcfg::bench::timeCtlRun({"-q", "-p", ports.first(), "write", setup.plan(i)}, 60000);
        const double batch = modcfg::bench::timeCtlRun({"-q", "batch", setup.plan(i), "--ports", ports.join(',')},
                                                       60000);
        if (single < 0 || batch < 0) {
            std::fprintf(stderr, "bench_batch: a run failed\n");
            return 2;
        }
        singles.push_back(single);
        batches.push_back(batch);
    }
    const double single = modcfg::bench::median(singles);
    const double batch = modcfg::bench::median(batches);
    const double ratio = batch / single;
    std::printf("modcfgctl batch of %d modules: median %.1f ms (min %.1f, max %.1f); write of one: median %.1f ms "
                "(min %.1f, max %.1f); %d rounds; ratio %.3f (goal: at most %.2f) %s\n",
                kModules, batch, *std::min_element(batches.begin(), batches.end()),
                *std::max_element(batches.begin(), batches.end()), single,
                *std::min_element(singles.begin(), singles.end()), *std::max_element(singles.begin(), singles.end()),
                setup.rounds, ratio, kGoal, ratio <= kGoal ? "met" : "MISSED");
    return ratio <= kGoal ? 0 : 1;
}
