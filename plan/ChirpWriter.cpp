// Writing CHIRP's generic CSV: one row per channel, each with the plan's one
// tone pair and bandwidth.
#include "ChirpColumns.h"
#include "CsvReader.h"
#include "Decimal.h"
#include "PlanFormats.h"
#include "ToneCode.h"

#include <cstdlib>

namespace modcfg::plan {

using namespace chirp;

namespace {

// The initial values are what a row carries in columns its tone mode does not use. An untouched
// object has an empty mode, which is how a row says "no tone".
struct ToneColumns {
    std::string mode, rTone = "88.5", cTone = "88.5", dtcs = "023", polarity = "NN", rxDtcs = "023",
                      cross = "Tone->Tone";
};

// An item's text starts with the three code digits, followed by the polarity letter that
// dcsPolarity reads. The position is used as an index unchecked, so callers must have validated
// the tone.
std::string dcsCode(const Tone& t)
{
    return dcsItems()[t.position].substr(0, 3);
}
char dcsPolarity(const Tone& t)
{
    return dcsItems()[t.position][3] == 'I' ? 'R' : 'N';
}
// Position 0 means "none" only among the CTCSS tones; DCS position 0 is a real code.
bool isNone(const Tone& t)
{
    return !t.dcs && t.position == 0;
}
std::string ctcssHz(const Tone& t)
{
    return ctcssHertzText(t.position);
}

// Picks the simplest CHIRP mode that expresses the pair. CTCSS 88.5 on transmit alone gives Tone,
// 88.5 both ways gives TSQL, one DCS code both ways gives DTCS, and everything else becomes Cross.
ToneColumns toneColumns(const Tone& tx, const Tone& rx)
{
    ToneColumns c;
    if (isNone(tx) && isNone(rx))
        return c;
    if (!tx.dcs && !isNone(tx))
        c.rTone = ctcssHz(tx);
    if (!rx.dcs && !isNone(rx))
        c.cTone = ctcssHz(rx);
    if (tx.dcs)
        c.dtcs = dcsCode(tx);
    if (rx.dcs)
        c.rxDtcs = dcsCode(rx);
    c.polarity = std::string(1, tx.dcs ? dcsPolarity(tx) : 'N') + (rx.dcs ? dcsPolarity(rx) : 'N');

    // Both sides being none has returned above, so a silent receive side here means that transmit
    // has a CTCSS tone.
    if (!tx.dcs && !rx.dcs && isNone(rx)) {
        c.mode = "Tone";
    } else if (!tx.dcs && !rx.dcs && tx == rx) {
        // This test has to follow the one for a missing receive tone and precede Cross, which
        // would otherwise also accept two equal tones.
        c.mode = "TSQL";
    } else if (tx.dcs && rx.dcs && dcsCode(tx) == dcsCode(rx)) {
        // Only the code digits must match; polarity has a letter per direction. Transmit 023N with
        // receive 023I is still DTCS, with polarity "NR".
        c.mode = "DTCS";
    } else {
        // A side without a tone contributes an empty word: no transmit tone with receive DCS gives
        // "->DTCS", and transmit DCS with no receive tone gives "DTCS->".
        const auto kind = [](const Tone& t) { return t.dcs ? "DTCS" : isNone(t) ? "" : "Tone"; };
        c.mode = "Cross";
        c.cross = std::string(kind(tx)) + "->" + kind(rx);
    }
    return c;
}

// The offset column changes meaning with duplex: for "split" it holds the transmit frequency
// itself, otherwise the distance without its sign. Receive 439000000 and transmit 431400000 give
// "-" and 7600000 Hz, unless that distance exceeds kSplitAboveHz. A distance exactly at the limit
// is still written as an offset.
void duplexColumns(long long rxHz, long long txHz, std::string& duplex, std::string& offset)
{
    if (txHz == rxHz) {
        duplex = "";
        offset = hzText(0);
    } else if (std::llabs(txHz - rxHz) > kSplitAboveHz) {
        duplex = "split";
        offset = hzText(txHz);
    } else {
        duplex = txHz > rxHz ? "+" : "-";
        offset = hzText(std::llabs(txHz - rxHz));
    }
}

// CHIRP 20221106 (Debian 12's) reads neither CrossMode nor RxDtcsCode: a
// Cross row loads as Tone->Tone there. Only Tone->Tone reads the same.
void warnCross(const ToneColumns& tones, Report& report)
{
    if (tones.mode != "Cross" || tones.cross == "Tone->Tone")
        return;
    report.warningAt("rx_tone",
                     "the tones need CHIRP's Cross mode " + tones.cross
                         + " (CrossMode and RxDtcsCode columns): CHIRP releases after 20221106 read them; "
                           "CHIRP 20221106 (Debian 12's) and older read the rows as Tone->Tone");
}

} // namespace

std::string writeChirpPlan(const ChannelPlan& plan, Report& report)
{
    std::string out = csvRecord(std::vector<std::string>(kColumnNames.begin(), kColumnNames.end()));
    // The tones are used as a pair or not at all: one missing or out-of-range side makes the rows
    // say no tone. The check also protects the table lookups in dcsCode and dcsPolarity.
    const bool tonesValid = plan.txTone && plan.rxTone && isValidTone(*plan.txTone) && isValidTone(*plan.rxTone);
    if (!tonesValid)
        report.warningAt("tx_tone", "the plan has no valid tx_tone and rx_tone; the CHIRP rows say no tone");
    const ToneColumns tones = tonesValid ? toneColumns(*plan.txTone, *plan.rxTone) : ToneColumns{};
    const std::string mode = plan.bandwidth == 0 ? "NFM" : "FM";
    // Keeps the warnings about tones and bandwidth for files that have at least one channel row; a
    // file with only the header has no row they could concern.
    bool anyRow = false;
    for (int n = 1; n <= kChannelCount; ++n) {
        // Text that does not parse ends up like an absent frequency, so such a channel is skipped
        // with the warning below.
        const auto rx = plan.rx[n - 1] ? parseScaledDecimal(*plan.rx[n - 1], kHzDecimals) : std::nullopt;
        const auto tx = plan.tx[n - 1] ? parseScaledDecimal(*plan.tx[n - 1], kHzDecimals) : std::nullopt;
        const std::string path = "channel " + std::to_string(n);
        if (!rx || !tx) {
            if (plan.rx[n - 1] || plan.tx[n - 1]) // a channel the plan does not have is no loss
                report.warningAt(path, "not written: a CHIRP row needs both a transmit and a receive frequency");
            continue;
        }
        const long long rxHz = rx.value_or(0), txHz = tx.value_or(0);
        // This is a warning only; the row is still written.
        if (rxHz == 0)
            report.warningAt(path, "receive frequency 0 is an empty memory to CHIRP");
        std::string duplex, offset;
        duplexColumns(rxHz, txHz, duplex, offset);
        out += csvRecord({std::to_string(n),
                          "",
                          hzText(rxHz),
                          duplex,
                          offset,
                          tones.mode,
                          tones.rTone,
                          tones.cTone,
                          tones.dtcs,
                          tones.polarity,
                          tones.rxDtcs,
                          tones.cross,
                          mode,
                          "5.00",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          ""});
        anyRow = true;
    }
    if (anyRow)
        warnCross(tones, report);
    if (anyRow && !plan.bandwidth)
        report.warningAt("bandwidth",
                         "the plan gives no bandwidth; the CHIRP rows say Mode FM, which CHIRP reads as 25 kHz");
    warnNotCarried(plan, formatName(Format::ChirpCsv), true, true, report);
    return out;
}

} // namespace modcfg::plan
