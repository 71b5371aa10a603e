/*
 * Implements the operations on whole plans: linting, converting between formats and listing the
 * differences between two plans. Linting and converting both start from readPlan and gather its
 * findings in one list; linting then adds those of checkPlan, while converting goes on to
 * writePlan if there were no errors. Comparing works on plans already read, and its result can be
 * printed as one line per difference.
 */
#include "PlanTools.h"

#include <algorithm>

namespace modcfg::plan {

namespace {

// The file is left out of the comparison, since lintPlan gives its findings the same name anyway.
// Line and column do count, so the same message at two places stays two findings.
bool sameDiagnostic(const Diagnostic& a, const Diagnostic& b)
{
    return a.severity == b.severity && a.line == b.line && a.column == b.column && a.path == b.path
        && a.message == b.message;
}

} // namespace

Diagnostics lintPlan(const std::string& bytes, Format format, const std::string& fileName, const ReadOptions& options,
                     std::optional<Edition> moduleEdition)
{
    Diagnostics out;
    ReadOptions readOptions = options;
    // An edition set by the caller wins for reading; the module's edition merely fills the gap.
    // checkPlan below gets the module's edition in either case.
    if (!readOptions.edition)
        readOptions.edition = moduleEdition;
    const ChannelPlan plan = readPlan(bytes, format, fileName, out, readOptions);
    for (Diagnostic d : checkPlan(plan, moduleEdition)) {
        d.file = fileName;
        // The search covers findings added earlier in this loop too, so a repeat within
        // checkPlan's own results is dropped as well.
        if (std::none_of(out.begin(), out.end(), [&](const Diagnostic& o) { return sameDiagnostic(o, d); }))
            out.push_back(std::move(d));
    }
    return out;
}

Conversion convertPlan(const std::string& input, Format inFormat, const std::string& inName, Format outFormat,
                       const ReadOptions& options)
{
    Conversion result;
    const ChannelPlan plan = readPlan(input, inFormat, inName, result.diagnostics, options);
    // Warnings do not stop the conversion. After an error the output is left unwritten, but the
    // diagnostics still reach the caller.
    if (hasErrors(result.diagnostics))
        return result;
    result.output = writePlan(plan, outFormat, result.diagnostics);
    result.ok = true;
    return result;
}

Differences diffPlans(const ChannelPlan& a, const ChannelPlan& b)
{
    Differences out;
    const auto identity = [&out](const std::string& field, const std::optional<std::string>& l,
                                 const std::optional<std::string>& r) {
        if (l && r && l != r) // the module's identity is compared when both sides know it
            out.push_back({field, *l, *r});
    };
    identity("edition", a.edition ? std::optional(editionName(*a.edition)) : std::nullopt,
             b.edition ? std::optional(editionName(*b.edition)) : std::nullopt);
    identity("module.model", a.model, b.model);
    identity("module.version", a.version, b.version);

    Differences settings = comparePlans(a, b);
    // Comparing the other way round picks up differences reported in that direction alone. Left
    // and right are swapped back first, so one found both ways matches its twin and is listed
    // once.
    for (const Difference& d : comparePlans(b, a)) {
        const Difference mirrored{d.field, d.right, d.left};
        if (std::find(settings.begin(), settings.end(), mirrored) == settings.end())
            settings.push_back(mirrored);
    }
    const auto order = [](const Difference& d) {
        // channel fields by channel number first, then the settings in their usual order
        static const std::vector<std::string> settingsOrder = {"tx_tone", "rx_tone", "squelch", "bandwidth"};
        // "channel 12 tx" gives (12, 0) and "channel 12 rx" gives (12, 1), while "squelch" gives
        // (102, 0). Channel numbers must stay below 100 to sort before the settings. A setting not
        // in the list gets 104 and comes last.
        if (d.field.rfind("channel ", 0) == 0) {
            const int n = std::stoi(d.field.substr(8));
            return std::pair(n, d.field.back() == 'x' && d.field[d.field.size() - 2] == 't' ? 0 : 1);
        }
        const auto found = std::find(settingsOrder.begin(), settingsOrder.end(), d.field);
        return std::pair(100 + static_cast<int>(found - settingsOrder.begin()), 0);
    };
    std::stable_sort(settings.begin(), settings.end(),
                     [&](const Difference& l, const Difference& r) { return order(l) < order(r); });
    out.insert(out.end(), settings.begin(), settings.end());
    return out;
}

std::string differencesText(const Differences& differences)
{
    std::string out;
    for (const Difference& d : differences)
        out += d.field + ": " + d.left + " | " + d.right + "\n";
    return out;
}

} // namespace modcfg::plan
