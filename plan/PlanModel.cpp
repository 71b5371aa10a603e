/*
 * Compares channel plans, builds the text of diagnostics, and turns frequencies and bandwidths
 * into the module's forms and back. The text forms of a diagnostic share one builder and differ in
 * which wording they take and in whether errors are marked. A value that cannot be converted gives
 * an empty optional or a "#n" text.
 */
#include "PlanModel.h"

#include "Printable.h"

#include "Decimal.h"
#include "TextUtil.h"
#include "ToneCode.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

using modcfg::text::trimmed;
using modcfg::text::upper;

namespace modcfg::plan {

namespace {

constexpr long long kHighestFrequency = 9999999; // 999.9999 MHz in units of 100 Hz

} // namespace

// Presence counts as well as value: two absent fields are equal, but an absent field differs from
// one that holds a value.
bool ChannelPlan::operator==(const ChannelPlan& o) const
{
    return edition == o.edition && model == o.model && version == o.version && tx == o.tx && rx == o.rx
        && txTone == o.txTone && rxTone == o.rxTone && squelch == o.squelch && bandwidth == o.bandwidth;
}

namespace {

std::string diagnosticText(const Diagnostic& d, bool markErrors, const std::string& message)
{
    std::string out = d.file;
    if (d.line > 0)
        out += ":" + std::to_string(d.line) + ":" + std::to_string(d.column);
    if (!d.path.empty())
        out += (out.empty() ? "" : ": ") + d.path;
    if (!out.empty())
        out += ": ";
    if (d.severity == Diagnostic::Severity::Warning)
        out += "warning: ";
    else if (markErrors)
        out += "error: ";
    // Escaping comes last, so the file name and path pass through it along with the message.
    return escapeControls(out + message);
}

const std::string& commandLineWords(const Diagnostic& d)
{
    return d.commandLineMessage.empty() ? d.message : d.commandLineMessage;
}

} // namespace

std::string Diagnostic::text() const
{
    return diagnosticText(*this, false, commandLineWords(*this));
}

std::string Diagnostic::markedText() const
{
    return diagnosticText(*this, true, commandLineWords(*this));
}

std::string Diagnostic::plainText() const
{
    return diagnosticText(*this, false, message);
}

bool hasErrors(const Diagnostics& diagnostics)
{
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [](const Diagnostic& d) { return d.severity == Diagnostic::Severity::Error; });
}

std::optional<std::string> normaliseFrequency(const std::string& text)
{
    const auto value = parseScaledDecimal(text, 4);
    // The value counts steps of 0.0001 MHz: "7.1" becomes 71000, which is written as "007.1000".
    if (!value || *value > kHighestFrequency)
        return std::nullopt;
    return formatScaledDecimal(*value, 4, 3);
}

std::string bandwidthText(int position)
{
    // A position outside the list is still shown, as "#5" for 5, so a message can name it.
    const auto& items = bandwidthItems();
    return position >= 0 && position < static_cast<int>(items.size()) ? items[position]
                                                                      : "#" + std::to_string(position);
}

std::optional<int> parseBandwidthText(const std::string& text)
{
    const auto& items = bandwidthItems();
    const auto found = std::find(items.begin(), items.end(), text);
    if (found == items.end())
        return std::nullopt;
    return static_cast<int>(found - items.begin());
}

} // namespace modcfg::plan
