// modcfgctl as a whole process, from its start to its exit with the plan
// written, against the simulated module pacing at the line rate, compared with
// what the line allows for its exchanges: every request and reply byte at
// the line rate, plus the silence that ends each reply.
//   read:  identify + read
//   write: identify + read (backup) + write + read back (verify)
//   bench_ctl [rounds]   (default 7)

#include "CtlRun.h"
#include "LineTiming.h"
#include "ModuleSimulator.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using modcfg::sim::ModuleSimulator;

namespace {

constexpr double kGoal = 1.10;
struct Exchange {
    std::size_t request;
    std::size_t reply; // with its CR LF
};

double lineLimitMs(const std::vector<Exchange>& exchanges)
{
    double ms = 0;
    for (const Exchange& e : exchanges)
        ms += modcfg::bench::lineTimeMs(e.request, e.reply);
    return ms;
}

bool report(const char* what, const std::vector<double>& times, double limit)
{
    const double middle = modcfg::bench::median(times);
    const double ratio = middle / limit;
    std::printf("modcfgctl %s: median %.1f ms (min %.1f, max %.1f, %zu runs); line limit %.1f ms; ratio %.3f "
                "(goal: at most %.2f) %s\n",
                what, middle, *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), times.size(), limit, ratio, kGoal,
                ratio <= kGoal ? "met" : "MISSED");
    return ratio <= kGoal;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const modcfg::bench::CtlBench setup(argc, argv, 7);

    ModuleSimulator module; // bw edition: 301-byte block
    const QString port = QStringLiteral("COM%1").arg(module.port());
    const std::size_t identity = module.identityText().size() + 2;
    const std::size_t block = module.block().size() + 2;
    const std::size_t writeRequest = 5 + 16 * 18 + 4 + 4 + 1 + 2
        + 4; // prefix, channels, tones, squelch, bandwidth, terminator

    std::vector<double> reads;
    std::vector<double> writes;
    for (int i = 0; i < setup.rounds; ++i) {
        const double read = modcfg::bench::timeCtlRun(
            {"-q", "-p", port, "read", "-o", setup.file(QStringLiteral("read.json"))}, 30000);
        const double write = modcfg::bench::timeCtlRun({"-q", "-p", port, "write", setup.plan(i)}, 30000);
        if (read < 0 || write < 0) {
            std::fprintf(stderr, "bench_ctl: a run failed\n");
            return 2;
        }
        reads.push_back(read);
        writes.push_back(write);
    }
    const bool readMet = report("read", reads, lineLimitMs({{5, identity}, {5, block}}));
    const bool writeMet = report("write", writes,
                                 lineLimitMs({{5, identity}, {5, block}, {writeRequest, 4}, {5, block}}));
    return readMet && writeMet ? 0 : 1;
}
