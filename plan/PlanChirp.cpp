// CHIRP's generic CSV as one plan format: its rows, then the settings the
// module holds once for all channels.
#include "ChirpRows.h"
#include "ChirpSharedSettings.h"
#include "PlanFormats.h"

namespace modcfg::plan {

ChannelPlan readChirpPlan(const std::string& bytes, Report& report, const ReadOptions& options)
{
    chirp::RowsRead read = chirp::readRows(bytes, report, options);
    if (read.settle)
        chirp::settleSharedSettings(read.rows, options, report, read.plan);
    if (read.problem)
        report.error(read.problem->line, read.problem->column, read.problem->message);
    return read.plan;
}

namespace {

Detection detectChirp(const std::string& text)
{
    return hasChirpHeader(text) ? Detection::Certain : Detection::NotThis;
}

} // namespace

const FormatRow formatRows::chirpCsv{
    "chirp-csv", "CHIRP's CSV", nullptr,        {"csv", nullptr},  true,
    detectChirp, readChirpPlan, writeChirpPlan, "CHIRP CSV files",
};

} // namespace modcfg::plan
