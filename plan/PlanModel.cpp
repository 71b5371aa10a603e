#include "PlanModel.h"

#include "Decimal.h"
#include "ToneCode.h"

#include <algorithm>
#include <cctype>

namespace modcfg::plan {

namespace {

constexpr long long kHighestFrequency = 9999999; // 999.9999 MHz in units of 100 Hz

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

bool ChannelPlan::operator==(const ChannelPlan& o) const
{
    return edition == o.edition && model == o.model && version == o.version && tx == o.tx && rx == o.rx
        && txTone == o.txTone && rxTone == o.rxTone && squelch == o.squelch && bandwidth == o.bandwidth;
}

std::string Diagnostic::text() const
{
    std::string out = file;
    if (line > 0)
        out += ":" + std::to_string(line) + ":" + std::to_string(column);
    if (!path.empty())
        out += (out.empty() ? "" : ": ") + path;
    if (!out.empty())
        out += ": ";
    if (severity == Severity::Warning)
        out += "warning: ";
    return out + message;
}

bool hasErrors(const Diagnostics& diagnostics)
{
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [](const Diagnostic& d) { return d.severity == Diagnostic::Severity::Error; });
}

std::string editionName(Edition edition) { return edition == Edition::Bandwidth ? "bw" : "standard"; }

std::optional<Edition> editionFromName(const std::string& name)
{
    if (name == "bw")
        return Edition::Bandwidth;
    if (name == "standard")
        return Edition::Standard;
    return std::nullopt;
}

std::optional<std::string> normaliseFrequency(const std::string& text)
{
    const auto value = parseScaledDecimal(text, 4);
    if (!value || *value > kHighestFrequency)
        return std::nullopt;
    return formatScaledDecimal(*value, 4, 3);
}

std::string toneText(const Tone& tone)
{
    if (tone.dcs)
        return "DCS " + (isValidTone(tone) ? dcsItems()[tone.position] : "#" + std::to_string(tone.position));
    return "CTCSS " + std::to_string(tone.position);
}

std::optional<Tone> parseToneText(const std::string& text)
{
    const std::string t = trimmed(text);
    const auto blank = t.find_first_of(" \t");
    if (blank == std::string::npos)
        return std::nullopt;
    const std::string kind = upper(t.substr(0, blank));
    const std::string value = upper(trimmed(t.substr(blank)));
    if (kind == "CTCSS") {
        const auto position = parseScaledDecimal(value, 0);
        if (!position || value.find('.') != std::string::npos || *position >= kCtcssCount)
            return std::nullopt;
        return Tone{false, static_cast<int>(*position)};
    }
    if (kind == "DCS") {
        const auto& items = dcsItems();
        const auto found = std::find(items.begin(), items.end(), value);
        if (found == items.end())
            return std::nullopt;
        return Tone{true, static_cast<int>(found - items.begin())};
    }
    return std::nullopt;
}

bool isValidTone(const Tone& tone)
{
    return tone.position >= 0 && tone.position < (tone.dcs ? kDcsCount : kCtcssCount);
}

std::string bandwidthText(int position)
{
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
