/*
 * Turns a module's parameter block into a channel plan and a complete plan into the values to
 * write, with the merging, checking and comparing in between. Throughout, an absent optional means
 * that the plan says nothing about that setting. A partial plan is laid over the one read from the
 * module, and the result is what writeValuesFor expects. For a plan read from CHIRP, fitToEdition
 * belongs before the merge and before checkPlan, because the mark it looks at is not merged. The
 * functions share no state; problems are collected in lists, except that writeValuesFor throws on
 * a missing value.
 */
#include "PlanBlock.h"

#include "Printable.h"
#include "ToneCode.h"

#include <cstdio>
#include <stdexcept>

namespace modcfg::plan {

namespace {

constexpr int kHighestToneCode = kDcsBase + kDcsCount - 1; // 204
constexpr int kHighestSquelch = 8;

std::string channelField(int channel, const char* which)
{
    return "channel " + std::to_string(channel) + " " + which;
}

// Paths count channels from 0 while the messages count from 1: channel 1 is "channels[0].tx".
std::string channelPath(int channel, const char* which)
{
    return "channels[" + std::to_string(channel - 1) + "]." + which;
}

// The text must already be in the module's own form, not merely convertible to it: "430.125" is
// refused where "430.1250" passes.
bool isModuleFrequency(const std::string& text)
{
    return text.size() == kFreqWidth && normaliseFrequency(text) == text;
}

// Sets only path and message; severity and position keep the defaults of Diagnostic.
Diagnostic blockProblem(const std::string& field, const std::string& message)
{
    Diagnostic d;
    d.path = field;
    d.message = message;
    return d;
}

// A bad field becomes an absent value plus a problem, so the remaining fields are still read.
std::optional<std::string> frequencyFromBlock(const std::string& bytes, const std::string& field, Diagnostics& problems)
{
    if (isModuleFrequency(bytes))
        return bytes;
    problems.push_back(
        blockProblem(field, quoteFieldBytes(bytes) + " are not a frequency (three digits, a point, four digits)"));
    return std::nullopt;
}

std::string rawField(const ParamBlock& block, DigitField field)
{
    return std::string(reinterpret_cast<const char*>(block.data() + digitFieldOffset(field)), digitFieldWidth(field));
}

// A digit field converted and checked against its range; absent when it does not hold a value.
std::optional<int> digitFromBlock(const ParamBlock& block, DigitField field, const std::string& name, int highest,
                                  Diagnostics& problems)
{
    const std::string bytes = rawField(block, field);
    // The raw bytes serve only the messages; the value comes from readDigit. Its ConversionError
    // is caught here so that one unreadable field does not end the reading of the block.
    try {
        const int value = block.readDigit(field);
        if (value >= 0 && value <= highest)
            return value;
        problems.push_back(blockProblem(
            name, quoteFieldBytes(bytes) + ": " + std::to_string(value) + " is outside 0.." + std::to_string(highest)));
    } catch (const ConversionError& e) {
        problems.push_back(blockProblem(name, quoteFieldBytes(bytes) + ": " + e.what()));
    }
    return std::nullopt;
}

// The range check comes before the interpretation, so interpretToneCode is given only codes in
// 0..204.
std::optional<Tone> toneFromBlock(const ParamBlock& block, DigitField field, const std::string& name,
                                  Diagnostics& problems)
{
    const auto code = digitFromBlock(block, field, name, kHighestToneCode, problems);
    if (!code)
        return std::nullopt;
    return interpretToneCode(*code);
}

// An absent value leaves the target alone, so a plan can replace a setting but cannot clear one.
template <typename T> void keepOrTake(std::optional<T>& target, const std::optional<T>& over)
{
    if (over)
        target = over;
}

std::string valueText(const std::optional<std::string>& v)
{
    return v ? *v : "(absent)";
}
std::string valueText(const std::optional<Tone>& v)
{
    return v ? toneText(*v) : "(absent)";
}
std::string valueText(const std::optional<int>& v)
{
    return v ? std::to_string(*v) : "(absent)";
}
std::string bandwidthValueText(const std::optional<int>& v)
{
    return v ? bandwidthText(*v) : "(absent)";
}

// The comparison is one-sided: a field absent from a is skipped, while one present in a but absent
// from b is reported as "(absent)". Swapping the plans can therefore change the result.
template <typename T, typename Text>
void compareField(Differences& out, const std::string& field, const std::optional<T>& a, const std::optional<T>& b,
                  Text text)
{
    if (a && a != b)
        out.push_back({field, text(a), text(b)});
}

Diagnostic checkError(const std::string& path, const std::string& message)
{
    return blockProblem(path, message);
}

void checkValues(const ChannelPlan& plan, Diagnostics& out)
{
    for (int n = 1; n <= kChannelCount; ++n) {
        // The pairs hold pointers to avoid copying the optionals, hence the double dereference:
        // *value is the optional and **value its text.
        for (const auto& [value, which] : {std::pair{&plan.tx[n - 1], "tx"}, std::pair{&plan.rx[n - 1], "rx"}}) {
            if (*value && !isModuleFrequency(**value))
                out.push_back(checkError(channelPath(n, which),
                                         "channel " + std::to_string(n) + ": '" + **value
                                             + "' is not a frequency of the form ddd.dddd"));
        }
    }
    for (const auto& [tone, name] : {std::pair{&plan.txTone, "tx_tone"}, std::pair{&plan.rxTone, "rx_tone"}}) {
        // The position counts within its own table, so the upper limit depends on whether the tone
        // is DCS or CTCSS.
        if (*tone && !isValidTone(**tone))
            out.push_back(checkError(name,
                                     "tone position " + std::to_string((*tone)->position) + " is outside 0.."
                                         + std::to_string(((*tone)->dcs ? kDcsCount : kCtcssCount) - 1)));
    }
    if (plan.squelch && (*plan.squelch < 0 || *plan.squelch > kHighestSquelch))
        out.push_back(checkError("squelch", std::to_string(*plan.squelch) + " is outside 0..8"));
    if (plan.bandwidth && (*plan.bandwidth < 0 || *plan.bandwidth > 1))
        out.push_back(
            checkError("bandwidth", "position " + std::to_string(*plan.bandwidth) + " is neither 12.5k nor 25k"));
}

void checkEdition(const ChannelPlan& plan, std::optional<Edition> moduleEdition, Diagnostics& out)
{
    // This contradiction lies within the plan itself, so it is reported even when no module
    // edition is known.
    if (plan.bandwidth && plan.edition == Edition::Standard)
        out.push_back(checkError("bandwidth", "a plan for the standard edition has no bandwidth setting"));
    if (!moduleEdition)
        return;
    // An edition mismatch is reported instead of the bandwidth conflict with the module. The
    // second test serves plans that name no edition or the same one.
    if (plan.edition && plan.edition != moduleEdition)
        out.push_back(checkError("edition",
                                 "the plan is for the " + editionName(*plan.edition) + " edition; the module is "
                                     + editionName(*moduleEdition)));
    else if (plan.bandwidth && !hasBandwidth(*moduleEdition))
        out.push_back(checkError("bandwidth", "the module (standard edition) has no bandwidth setting"));
}

} // namespace

// Always returns a plan, with the unreadable settings absent and a problem added for each. A
// missing bandwidth is not a problem if the block's edition has none: that field is then not read
// at all.
ChannelPlan planFromBlock(const ParamBlock& block, Diagnostics& problems)
{
    ChannelPlan plan;
    plan.edition = block.edition();
    for (int n = 1; n <= kChannelCount; ++n) {
        plan.tx[n - 1] = frequencyFromBlock(block.TxFreq(n), channelField(n, "tx"), problems);
        plan.rx[n - 1] = frequencyFromBlock(block.RxFreq(n), channelField(n, "rx"), problems);
    }
    plan.txTone = toneFromBlock(block, DigitField::TxTone, "tx_tone", problems);
    plan.rxTone = toneFromBlock(block, DigitField::RxTone, "rx_tone", problems);
    plan.squelch = digitFromBlock(block, DigitField::Squelch, "squelch", kHighestSquelch, problems);
    if (hasBandwidth(block.edition()))
        plan.bandwidth = digitFromBlock(block, DigitField::Bandwidth, "bandwidth", 1, problems);
    return plan;
}

// Only frequencies, tones, squelch and bandwidth are taken from the plan. bandwidthFromMode stays
// as it is in current, so the merged plan no longer tells whether a Mode column supplied the
// bandwidth.
ChannelPlan mergeOver(const ChannelPlan& current, const ChannelPlan& plan)
{
    ChannelPlan full = current; // the module's identity stays the module's
    for (int i = 0; i < kChannelCount; ++i) {
        keepOrTake(full.tx[i], plan.tx[i]);
        keepOrTake(full.rx[i], plan.rx[i]);
    }
    keepOrTake(full.txTone, plan.txTone);
    keepOrTake(full.rxTone, plan.rxTone);
    keepOrTake(full.squelch, plan.squelch);
    keepOrTake(full.bandwidth, plan.bandwidth);
    return full;
}

ChannelPlan fitToEdition(const ChannelPlan& plan, Edition edition, Diagnostics& warnings)
{
    // A bandwidth that did not come from a Mode column is kept, so that checkPlan can report it as
    // an error. Only the value implied by CHIRP's Mode, which a row gives whether or not the user
    // cares about it, is dropped with a warning.
    if (hasBandwidth(edition) || !plan.bandwidth || !plan.bandwidthFromMode)
        return plan;
    Diagnostic d;
    d.severity = Diagnostic::Severity::Warning;
    d.path = "bandwidth";
    d.message = "the CHIRP Mode (" + std::string(*plan.bandwidth == 0 ? "NFM" : "FM")
        + ") is not used: the module (standard edition) has no bandwidth setting";
    warnings.push_back(std::move(d));
    ChannelPlan fitted = plan;
    fitted.bandwidth.reset();
    fitted.bandwidthFromMode = false;
    return fitted;
}

// Needs a complete plan, such as mergeOver gives when the block was read without problems, and
// throws std::invalid_argument at the first missing value. Ranges are the business of checkPlan,
// which should have passed before.
WriteValues writeValuesFor(const ChannelPlan& full, Edition edition)
{
    // Each call has to come before the matching dereference below, since reading an empty optional
    // is undefined.
    const auto need = [](bool present, const std::string& field) {
        if (!present)
            throw std::invalid_argument("the plan to write has no " + field);
    };
    WriteValues values;
    for (int n = 1; n <= kChannelCount; ++n) {
        need(full.tx[n - 1].has_value(), channelField(n, "tx"));
        need(full.rx[n - 1].has_value(), channelField(n, "rx"));
        values.tx[n - 1] = *full.tx[n - 1];
        values.rx[n - 1] = *full.rx[n - 1];
    }
    need(full.txTone.has_value(), "tx_tone");
    need(full.rxTone.has_value(), "rx_tone");
    need(full.squelch.has_value(), "squelch");
    values.txToneCode = writeToneCode({full.txTone->dcs, full.txTone->position});
    values.rxToneCode = writeToneCode({full.rxTone->dcs, full.rxTone->position});
    // The plan holds a position in the squelch list, and the block is given the item at that
    // position; at() throws if the position is outside the list.
    values.squelch = squelchItems().at(*full.squelch);
    // For an edition without the setting, a bandwidth in the plan is ignored and bandwidthPosition
    // keeps its initial value.
    if (hasBandwidth(edition)) {
        need(full.bandwidth.has_value(), "bandwidth");
        values.bandwidthPosition = *full.bandwidth;
    }
    return values;
}

// Absent settings are not errors, so a partial plan can pass. Without a module edition, only the
// plan's own values and their consistency are checked.
Diagnostics checkPlan(const ChannelPlan& plan, std::optional<Edition> moduleEdition)
{
    Diagnostics out;
    checkValues(plan, out);
    checkEdition(plan, moduleEdition, out);
    return out;
}

Differences comparePlans(const ChannelPlan& a, const ChannelPlan& b)
{
    Differences out;
    // A generic lambda stands in for the overloaded valueText, whose name alone could not be
    // passed as an argument.
    const auto text = [](const auto& v) { return valueText(v); };
    for (int n = 1; n <= kChannelCount; ++n) {
        compareField(out, channelField(n, "tx"), a.tx[n - 1], b.tx[n - 1], text);
        compareField(out, channelField(n, "rx"), a.rx[n - 1], b.rx[n - 1], text);
    }
    compareField(out, "tx_tone", a.txTone, b.txTone, text);
    compareField(out, "rx_tone", a.rxTone, b.rxTone, text);
    compareField(out, "squelch", a.squelch, b.squelch, text);
    // Bandwidth needs its own text function: as an optional int it would otherwise be shown as a
    // bare position, like squelch.
    compareField(out, "bandwidth", a.bandwidth, b.bandwidth, [](const auto& v) { return bandwidthValueText(v); });
    return out;
}

} // namespace modcfg::plan
