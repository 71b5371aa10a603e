#include "PlanFile.h"

#include "CsvReader.h"
#include "PlanBlock.h"
#include "PlanFormats.h"
#include "TextEncoding.h"
#include "TextUtil.h"

#include <algorithm>
#include <cctype>
#include <climits>

using modcfg::text::lowerExtension;

namespace modcfg::plan {

namespace {

// Diagnostics with a line come in file order; those naming a field keep theirs, after them.
std::pair<int, int> place(const Diagnostic& d)
{
    return d.line > 0 ? std::pair(d.line, d.column) : std::pair(INT_MAX, 0);
}

bool hasSomethingToWrite(const ChannelPlan& plan)
{
    const auto present = [](const auto& v) { return v.has_value(); };
    return std::any_of(plan.tx.begin(), plan.tx.end(), present) || std::any_of(plan.rx.begin(), plan.rx.end(), present)
        || plan.txTone || plan.rxTone || plan.squelch || plan.bandwidth;
}

} // namespace

const std::vector<Format>& allFormats()
{
    static const std::vector<Format> formats{Format::Json, Format::Csv, Format::ChirpCsv};
    return formats;
}

std::vector<std::string> formatNames()
{
    std::vector<std::string> names;
    for (const Format format : allFormats())
        names.push_back(formatName(format));
    return names;
}

std::optional<Format> formatFromName(const std::string& name)
{
    for (const Format format : allFormats()) {
        if (formatName(format) == name)
            return format;
    }
    return std::nullopt;
}

std::string formatName(Format format)
{
    switch (format) {
    case Format::Json: return "json";
    case Format::Csv: return "csv";
    case Format::ChirpCsv: return "chirp-csv";
    }
    return {};
}

Format formatForPath(const std::string& path, std::optional<Format> forced, const std::string& bytesIfKnown)
{
    if (forced)
        return *forced;
    const std::string contentIfKnown = utf8Text(bytesIfKnown, nullptr, nullptr).value_or(bytesIfKnown);
    const std::string ext = lowerExtension(path);
    if (ext == "json")
        return Format::Json;
    if (ext == "csv")
        return hasChirpHeader(contentIfKnown) ? Format::ChirpCsv : Format::Csv;
    if (!contentIfKnown.empty()) {
        const std::string text = stripByteOrderMark(contentIfKnown);
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first != std::string::npos && text[first] != '{')
            return hasChirpHeader(text) ? Format::ChirpCsv : Format::Csv;
    }
    return Format::Json;
}

Format formatForOutput(const std::string& path, std::optional<Format> forced)
{
    if (forced)
        return *forced;
    return lowerExtension(path) == "csv" ? Format::ChirpCsv : Format::Json;
}

ChannelPlan readPlan(const std::string& bytes, Format format, const std::string& fileName, Diagnostics& diagnostics,
                     const ReadOptions& options)
{
    Report report(fileName, diagnostics);
    const std::size_t before = diagnostics.size();
    ChannelPlan plan;
    TextProblem problem;
    const std::optional<std::string> text = utf8Text(bytes, nullptr, &problem);
    if (!text) {
        report.error(0, 0, problem.message);
        report.finish();
        return plan;
    }
    switch (format) {
    case Format::Json: plan = readJsonPlan(stripByteOrderMark(*text), report); break;
    case Format::Csv: plan = readCsvPlan(*text, report); break;
    case Format::ChirpCsv: plan = readChirpPlan(*text, report, options); break;
    }
    report.finish();
    const bool readErrors = std::any_of(diagnostics.begin() + static_cast<std::ptrdiff_t>(before), diagnostics.end(),
                                        [](const Diagnostic& d) { return d.severity == Diagnostic::Severity::Error; });
    if (!readErrors && !hasSomethingToWrite(plan))
        report.error(0, 0, "nothing to write: the plan gives no channel, tone, squelch or bandwidth");
    // Checks of the plan as a whole; values already reported where they stand are absent from it.
    for (Diagnostic d : checkPlan(plan, std::nullopt)) {
        d.file = fileName;
        diagnostics.push_back(std::move(d));
    }
    std::stable_sort(diagnostics.begin() + static_cast<std::ptrdiff_t>(before), diagnostics.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return place(a) < place(b); });
    return plan;
}

std::string writePlan(const ChannelPlan& plan, Format format, Diagnostics& warnings)
{
    Report report({}, warnings);
    switch (format) {
    case Format::Json: return writeJsonPlan(plan);
    case Format::Csv: return writeCsvPlan(plan, report);
    case Format::ChirpCsv: return writeChirpPlan(plan, report);
    }
    return {};
}

} // namespace modcfg::plan
