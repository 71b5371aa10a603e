// modcfgctl batch programming 8 simulated modules (each backed up, written,
// read back and compared) against modcfgctl write doing the same to one, both
// as whole processes from start to exit. The ports run in parallel, so the
// batch should take little longer than one module: the 2-core machine must
// not serialise them.
// Then the same batch with production records off, in an SQLite file and in
// a throwaway PostgreSQL cluster, the three taken in turn each round so that
// the machine's load falls on all alike: records may add at most 2 %.
//   bench_batch [rounds]   (default 5)

#include "CtlRun.h"
#include "LineTiming.h"
#include "ModuleSimulator.h"
#include "PostgresCluster.h"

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
constexpr double kRecordsGoal = 0.02;
constexpr int kModules = 8;

struct RecordsCase {
    const char* name;
    QString url;
    std::vector<double> runs;
};

// The batch's median time with each store against none; false when a run
// failed or records cost more than the goal.
bool timeRecords(const modcfg::bench::CtlBench& setup, const QStringList& ports, std::vector<RecordsCase>& cases)
{
    // Every run writes: the plan alternates from run to run, beginning with
    // the one the modules do not hold after the first part's last round.
    int run = setup.rounds;
    for (int i = 0; i < setup.rounds; ++i) {
        for (RecordsCase& c : cases) {
            const double ms = modcfg::bench::timeCtlRun(
                {"-q", "--records", c.url, "batch", setup.plan(run++), "--ports", ports.join(',')}, 60000);
            if (ms < 0) {
                std::fprintf(stderr, "bench_batch: a run with records %s failed\n", c.name);
                return false;
            }
            c.runs.push_back(ms);
        }
    }
    const double off = modcfg::bench::median(cases.front().runs);
    bool met = true;
    for (const RecordsCase& c : cases) {
        const double overhead = modcfg::bench::median(c.runs) / off - 1;
        const bool within = overhead <= kRecordsGoal;
        std::printf("batch of %d with records %-10s median %.1f ms (min %.1f, max %.1f); %+.1f %% (goal: at most "
                    "%+.0f %%) %s\n",
                    kModules, c.name, modcfg::bench::median(c.runs), *std::min_element(c.runs.begin(), c.runs.end()),
                    *std::max_element(c.runs.begin(), c.runs.end()), overhead * 100, kRecordsGoal * 100,
                    within ? "met" : "MISSED");
        met = met && within;
    }
    return met;
}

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

    std::vector<RecordsCase> cases{{"off", QStringLiteral("none"), {}},
                                   {"sqlite", QStringLiteral("sqlite:") + setup.file(QStringLiteral("r.sqlite")), {}}};
    std::unique_ptr<modcfg::testsupport::PostgresCluster> cluster;
    if (const QString why = modcfg::testsupport::PostgresCluster::unavailable(); !why.isEmpty()) {
        std::printf("records in postgresql: not measured: %s\n", qPrintable(why));
    } else {
        cluster = std::make_unique<modcfg::testsupport::PostgresCluster>();
        if (!cluster->ready() || !cluster->addStation(QStringLiteral("bench"), QStringLiteral("bench-password"))) {
            std::fprintf(stderr, "%s\n", qPrintable(cluster->log()));
            return 2;
        }
        qputenv("PGPASSWORD", "bench-password");
        cases.push_back({"postgresql", cluster->url(QStringLiteral("bench")), {}});
    }
    if (!timeRecords(setup, ports, cases))
        return 1;
    return ratio <= kGoal ? 0 : 1;
}
