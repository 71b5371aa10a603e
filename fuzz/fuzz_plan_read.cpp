// Plan files as they come from users: the first byte picks the format
// (JSON, our channel table, CHIRP's CSV) and the tones-from row, the rest is
// the file. Reading never throws; a plan read without errors passes the
// plan checks and survives every writer and reader unchanged where the
// format carries it. The same bytes as a block: whatever planFromBlock keeps
// passes the checks.
#include "FuzzCheck.h"

#include "ChannelPlan.h"

#include <cstdint>
#include <exception>
#include <string>

using namespace modcfg;
using namespace modcfg::plan;

namespace {

ChannelPlan channelsOnly(const ChannelPlan& p)
{
    ChannelPlan c;
    c.tx = p.tx;
    c.rx = p.rx;
    return c;
}

void checkWriters(const ChannelPlan& plan)
{
    Diagnostics d;
    FUZZ_CHECK(readPlan(writePlan(plan, Format::Json, d), Format::Json, "j", d) == plan);
    FUZZ_CHECK(!hasErrors(d));
    // Our table carries the channels only: a plan without them has nothing
    // to write there, and reading it back says so.
    const ChannelPlan channels = channelsOnly(plan);
    const ChannelPlan fromCsv = readPlan(writePlan(plan, Format::Csv, d), Format::Csv, "c", d);
    FUZZ_CHECK(hasErrors(d) == (channels == ChannelPlan{}));
    FUZZ_CHECK(fromCsv == channels);
    readPlan(writePlan(plan, Format::ChirpCsv, d), Format::ChirpCsv, "h", d);
}

void readFile(std::uint8_t selector, const std::string& bytes)
{
    const Format formats[] = {Format::Json, Format::Csv, Format::ChirpCsv};
    ReadOptions options;
    if (selector & 4)
        options.tonesFromRow = (selector >> 4) + 1;
    if (selector & 8)
        options.edition = Edition::Standard;
    Diagnostics d;
    const ChannelPlan plan = readPlan(bytes, formats[selector % 3], "f", d, options);
    for (const Diagnostic& diagnostic : d)
        FUZZ_CHECK(!diagnostic.text().empty());
    if (hasErrors(d))
        return;
    FUZZ_CHECK(!hasErrors(checkPlan(plan, std::nullopt)));
    checkWriters(plan);
}

void readBlock(Edition edition, const std::string& bytes)
{
    ParamBlock block(edition);
    block.assign(bytes.data(), bytes.size());
    Diagnostics problems;
    const ChannelPlan plan = planFromBlock(block, problems);
    FUZZ_CHECK(!hasErrors(checkPlan(plan, edition)));
    if (problems.empty())
        FUZZ_CHECK(buildWriteRequest(edition, writeValuesFor(plan, edition)).size() > 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        readFile(data[0], bytes);
        readBlock(Edition::Standard, bytes);
        readBlock(Edition::Bandwidth, bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unexpected exception: %s\n", e.what());
        std::abort();
    }
    return 0;
}
