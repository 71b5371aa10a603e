// The READ round trip ("AAFA1" and its 301-byte block plus CR LF) through
// Transact and ReplyBlock, against the simulated module pacing at the line rate,
// compared with what the line allows: the request and reply bytes at the line
// rate, plus the silence that ends the burst.
//   bench_read_roundtrip [rounds]   (default 10)

#include "LineTiming.h"
#include "ModuleSimulator.h"
#include "ParamBlock.h"
#include "UComm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using modcfg::sim::ModuleSimulator;

namespace {

constexpr double kGoal = 1.05;
struct Round {
    double ms;
    bool intact; // the whole block arrived within the transaction
};

Round timeOneRead(TKVComm& link, const std::string& expectedBlock)
{
    modcfg::ParamBlock block(modcfg::Edition::Bandwidth);
    QElapsedTimer timer;
    timer.start();
    const bool replied = link.Transact("AAFA1");
    link.ReplyBlock(block);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    return {ms, replied && block.bytes() == expectedBlock};
}

// Lets a late reply of a broken round arrive before the next round starts.
void settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 600) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());

    ModuleSimulator module; // modcfg-bw: 301-byte block
    TKVComm link;
    if (!link.Open(static_cast<std::uint8_t>(module.port()))) {
        std::fprintf(stderr, "bench_read_roundtrip: cannot open the simulated port\n");
        return 2;
    }
    const std::string block = module.block();
    std::vector<double> times;
    int broken = 0;
    for (int i = 0; i < rounds; ++i) {
        const Round round = timeOneRead(link, block);
        times.push_back(round.ms); // a broken round counts with the time it took
        if (!round.intact) {
            ++broken;
            settle();
        }
    }
    if (broken * 2 > rounds) {
        std::fprintf(stderr, "bench_read_roundtrip: %d of %d rounds got no intact block\n", broken, rounds);
        return 2;
    }
    const double limit = modcfg::bench::lineTimeMs(5, block.size() + 2);
    const double middle = modcfg::bench::median(times);
    const double ratio = middle / limit;
    std::printf("READ round trip: median %.1f ms (min %.1f, max %.1f, %d rounds); line limit %.1f ms; "
                "ratio %.3f (goal: at most %.2f) %s; %d rounds without an intact block\n",
                middle, *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
                rounds, limit, ratio, kGoal, ratio <= kGoal ? "met" : "MISSED", broken);
    return ratio <= kGoal ? 0 : 1;
}
