/*
 * Chooses a plan format for a file and runs that format's reader or writer through its row in the
 * format table. For input the extension narrows the candidates and the text decides between them,
 * while for output only the extension counts. Reading turns the bytes into UTF-8 text, calls the
 * row's reader, checks the plan as a whole and puts the new diagnostics in file order. A format
 * named by the user overrides either choice.
 */
#include "PlanFile.h"

#include "CsvReader.h"
#include "PlanBlock.h"
#include "PlanFormats.h"
#include "TextEncoding.h"
#include "TextUtil.h"

#include <algorithm>
#include <climits>

using modcfg::text::lowerExtension;

namespace modcfg::plan {

namespace {

// Diagnostics with a line come in file order; those naming a field keep theirs, after them.
std::pair<int, int> place(const Diagnostic& d)
{
    // INT_MAX sorts after any real line. Diagnostics without a line compare equal, so only a
    // stable sort keeps their order.
    return d.line > 0 ? std::pair(d.line, d.column) : std::pair(INT_MAX, 0);
}

// Edition, model and version do not count: a plan with nothing else gives no setting to write. A
// single TX or RX frequency is enough.
bool hasSomethingToWrite(const ChannelPlan& plan)
{
    const auto present = [](const auto& v) { return v.has_value(); };
    return std::any_of(plan.tx.begin(), plan.tx.end(), present) || std::any_of(plan.rx.begin(), plan.rx.end(), present)
        || plan.txTone || plan.rxTone || plan.squelch || plan.bandwidth;
}

} // namespace

std::string Format::name() const
{
    return m_row->name;
}

std::string Format::title() const
{
    return m_row->title;
}

std::string Format::note() const
{
    // The row may hold nullptr, from which a std::string must not be built.
    return m_row->note ? m_row->note : "";
}

std::vector<std::string> Format::extensions() const
{
    std::vector<std::string> list;
    for (const char* extension : m_row->extensions) {
        if (extension)
            list.emplace_back(extension);
    }
    return list;
}

bool Format::writtenByExtension() const
{
    return m_row->writtenByExtension;
}

std::string Format::dialogFilter() const
{
    return m_row->dialogFilter ? m_row->dialogFilter : "";
}

const std::vector<Format>& allFormats()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order is that of the table.
    static const std::vector<Format> formats = [] {
        std::vector<Format> list;
        for (const FormatRow* row : formatTable())
            list.push_back(Format::of(*row));
        return list;
    }();
    return formats;
}

std::vector<std::string> formatNames()
{
    std::vector<std::string> names;
    for (const Format format : allFormats())
        names.push_back(formatName(format));
    return names;
}

// Goes over the formats twice, first those chosen by extension, then those that must be named,
// each group in table order: json, chirp-csv, csv.
std::vector<Format> writtenFormats()
{
    std::vector<Format> list;
    for (const bool byExtension : {true, false}) {
        for (const Format format : allFormats()) {
            if (format.writtenByExtension() == byExtension)
                list.push_back(format);
        }
    }
    return list;
}

namespace {

// Expects the extension in lower case without the dot, as the rows hold it. "csv" finds two
// formats, an unknown extension finds none.
std::vector<Format> formatsWithExtension(const std::string& extension)
{
    std::vector<Format> list;
    for (const Format format : allFormats()) {
        const auto extensions = format.extensions();
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            list.push_back(format);
    }
    return list;
}

} // namespace

// The match is exact, so "CSV" does not find "csv".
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
    return format.name();
}

Format formatForPath(const std::string& path, std::optional<Format> forced, const std::string& bytesIfKnown)
{
    if (forced)
        return *forced;
    // Bytes that cannot be turned into text are looked at as they are, so a format is still
    // chosen; readPlan is where the encoding error gets reported.
    const std::string text = stripByteOrderMark(utf8Text(bytesIfKnown, nullptr, nullptr).value_or(bytesIfKnown));
    std::vector<Format> candidates = formatsWithExtension(lowerExtension(path));
    // An unknown or absent extension leaves the choice to the text alone.
    if (candidates.empty())
        candidates = allFormats();
    // Stands when no candidate recognises the text, for instance when no bytes were given.
    Format best = candidates.front();
    Detection bestDetection = Detection::NotThis;
    for (const Format format : candidates) {
        const Detection detection = format.row().detect(text);
        // Relies on the enum running from NotThis to Certain. Only a surer answer replaces the
        // best one, so a tie goes to the earlier row. For a CHIRP file named .csv the channel
        // table first answers Plausible, then CHIRP's Certain takes over.
        if (detection > bestDetection) {
            best = format;
            bestDetection = detection;
        }
    }
    return best;
}

Format formatForOutput(const std::string& path, std::optional<Format> forced)
{
    if (forced)
        return *forced;
    for (const Format format : formatsWithExtension(lowerExtension(path))) {
        // Both CSV formats have the extension csv, but only CHIRP's is written by it, so
        // "plan.csv" becomes CHIRP's. An unknown extension falls through to the first format,
        // JSON.
        if (format.writtenByExtension())
            return format;
    }
    return allFormats().front();
}

ChannelPlan readPlan(const std::string& bytes, Format format, const std::string& fileName, Diagnostics& diagnostics,
                     const ReadOptions& options)
{
    Report report(fileName, diagnostics);
    // The list may already hold diagnostics of other files; the error test and the sort below must
    // touch only those added from here on.
    const std::size_t before = diagnostics.size();
    ChannelPlan plan;
    TextProblem problem;
    const std::optional<std::string> text = utf8Text(bytes, nullptr, &problem);
    if (!text) {
        report.error(0, 0, problem.message);
        report.finish();
        return plan;
    }
    plan = format.row().read(*text, report, options);
    // Must come before the error test: errors past the limit were only counted, and the summary
    // line added here makes them visible as an error.
    report.finish();
    const bool readErrors = std::any_of(diagnostics.begin() + static_cast<std::ptrdiff_t>(before), diagnostics.end(),
                                        [](const Diagnostic& d) { return d.severity == Diagnostic::Severity::Error; });
    // Said only when reading gave no error, since an error may itself be why the plan is empty.
    if (!readErrors && !hasSomethingToWrite(plan))
        report.error(0, 0, "nothing to write: the plan gives no channel, tone, squelch or bandwidth");
    // Checks of the plan as a whole; values already reported where they stand are absent from it.
    for (Diagnostic d : checkPlan(plan, std::nullopt)) {
        // These go straight into the list and do not count towards the Report's limit, so the file
        // name is filled in here.
        d.file = fileName;
        diagnostics.push_back(std::move(d));
    }
    std::stable_sort(diagnostics.begin() + static_cast<std::ptrdiff_t>(before), diagnostics.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return place(a) < place(b); });
    return plan;
}

std::string writePlan(const ChannelPlan& plan, Format format, Diagnostics& warnings)
{
    // Warnings from writing carry an empty file name.
    Report report({}, warnings);
    return format.row().write(plan, report);
}

} // namespace modcfg::plan
