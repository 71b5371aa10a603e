// The channel plan model: frequency and tone texts, the block mapping, merge,
// write values, checks and comparisons.
#include "ChannelPlan.h"
#include "Commands.h"
#include "ToneCode.h"

#include <QtTest>

#include <cstring>

using namespace modcfg;
using namespace modcfg::plan;

namespace {

// Builds the expected values of most tests here from the default block. It stops the whole run
// with qFatal if that block does not decode, since QVERIFY returns without a value and can't be
// used in a function that returns a plan.
ChannelPlan defaultPlan(Edition edition)
{
    ParamBlock block(edition);
    BuildDefaultBlock(block);
    Diagnostics problems;
    ChannelPlan plan = planFromBlock(block, problems);
    if (!problems.empty())
        qFatal("the default block does not decode: %s", problems.front().text().c_str());
    return plan;
}

// Takes diagnostics of every severity, one to a line, and gives an empty string for none.
// checkPlan relies on both: an unexpected extra message changes the text and fails the comparison.
QString joined(const Diagnostics& diagnostics)
{
    QStringList lines;
    for (const auto& d : diagnostics)
        lines << QString::fromStdString(d.text());
    return lines.join('\n');
}

} // namespace

// Both types travel through test data columns, which needs them known to QVariant. The macro has
// to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(modcfg::Edition)
Q_DECLARE_METATYPE(modcfg::plan::ChannelPlan)

class TestPlanModel : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data, which fills the rows before
    // the test runs once for each. The two names must be changed together.
    void normaliseFrequency_data();
    void normaliseFrequency();
    void toneTexts();
    void toneProblems_data();
    void toneProblems();
    void rejectedToneTexts_data();
    void rejectedToneTexts();
    void defaultBlock_data();
    void defaultBlock();
    void brokenBlock_data();
    void brokenBlock();
    void mergeKeepsWhatThePlanLeavesOut();
    void writeValuesNeedAFullPlan();
    void checkPlan_data();
    void checkPlan();
    void comparePlans();
};

void TestPlanModel::normaliseFrequency_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: refused
    QTest::newRow("three decimals") << "430.125"
                                    << "430.1250";
    QTest::newRow("four decimals") << "430.1250"
                                   << "430.1250";
    // The result has a fixed width of three digits, a point and four digits, so a short number is
    // padded on both sides.
    QTest::newRow("whole MHz") << "7"
                               << "007.0000";
    QTest::newRow("zero") << "0"
                          << "000.0000";
    QTest::newRow("highest") << "999.9999"
                             << "999.9999";
    // Either side of the point may be missing and counts as zero, but not both: the row with the
    // point alone is refused.
    QTest::newRow("trailing point") << "430."
                                    << "430.0000";
    QTest::newRow("leading point") << ".5"
                                   << "000.5000";
    // Four digits before the point are accepted here because the value is 430; 1000 further down
    // is refused. The limit is on the value, not on the number of digits.
    QTest::newRow("leading zero") << "0430.1"
                                  << "430.1000";
    QTest::newRow("five decimals") << "430.12345"
                                   << "";
    // A fifth decimal is refused even when it is zero, so nothing is rounded or cut off silently.
    QTest::newRow("five decimals, zero") << "430.12500"
                                         << "";
    QTest::newRow("1000 MHz") << "1000"
                              << "";
    QTest::newRow("minus") << "-430.125"
                           << "";
    QTest::newRow("plus") << "+430.125"
                          << "";
    // Blanks are not trimmed; a caller that takes text from a user has to do that first.
    QTest::newRow("blank around") << " 430.125"
                                  << "";
    QTest::newRow("decimal comma") << "430,125"
                                   << "";
    QTest::newRow("exponent") << "4.3e2"
                              << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("point only") << "."
                                << "";
    QTest::newRow("two points") << "430.1.2"
                                << "";
    QTest::newRow("letters") << "abc"
                             << "";
    // More digits than a 64-bit integer holds: the text must be refused, not wrapped round to some
    // value in range.
    QTest::newRow("huge") << "99999999999999999999999"
                          << "";
}

void TestPlanModel::normaliseFrequency()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The plan:: is needed because the slot of the same name hides the free function inside this
    // class.
    const auto normal = plan::normaliseFrequency(text.toStdString());
    // An empty expectation stands for a refusal. That is unambiguous, since an accepted frequency
    // has eight characters.
    QCOMPARE(normal.has_value(), !expected.isEmpty());
    if (normal)
        QCOMPARE(QString::fromStdString(*normal), expected);
}

void TestPlanModel::toneTexts()
{
    // Plans and messages give CTCSS tones in hertz, DCS as code and polarity.
    QCOMPARE(toneText(Tone{false, 11}), std::string("CTCSS 97.4"));
    QCOMPARE(toneText(Tone{false, 1}), std::string("CTCSS 67.0"));
    QCOMPARE(toneText(Tone{false, 38}), std::string("CTCSS 250.3"));
    // Position 0 of the CTCSS list is no tone, and it is written without the CTCSS prefix.
    QCOMPARE(toneText(Tone{false, 0}), std::string("none"));
    // The DCS list has 166 positions, the inverted codes in the first 83 and the normal ones after
    // them. 031I is at 3, so 031N is at 3 + 83 = 86.
    QCOMPARE(toneText(Tone{true, 86}), std::string("DCS 031N"));
    QCOMPARE(toneText(Tone{true, 0}), std::string("DCS 023I"));
    // Every list entry reads back as itself.
    for (int p = 0; p < kCtcssCount; ++p)
        QCOMPARE(parseToneText(toneText(Tone{false, p})), std::optional(Tone{false, p}));
    // Both loops start at 0, so "none" and the first DCS code are covered along with the rest.
    for (int p = 0; p < kDcsCount; ++p)
        QCOMPARE(parseToneText(toneText(Tone{true, p})), std::optional(Tone{true, p}));
    QCOMPARE(parseToneText("dcs 031n"), std::optional(Tone{true, 86}));
    // R is another way to write I, so this gives position 3 and not 86.
    QCOMPARE(parseToneText("DCS 031R"), std::optional(Tone{true, 3}));
    QCOMPARE(parseToneText("CTCSS 97.4 Hz"), std::optional(Tone{false, 11}));
    // Compared as a number, not as text: 100 finds the tone that is written 100.0.
    QCOMPARE(parseToneText("ctcss 100"), std::optional(Tone{false, 12}));
    QCOMPARE(parseToneText("Off"), std::optional(Tone{false, 0}));
    // Version 1 plans give CTCSS tones by list position.
    QCOMPARE(parseToneText("CTCSS 11", 1), std::optional(Tone{false, 11}));
    // In version 1 the number is a position, so 0 is a valid way to ask for no tone. Version 2
    // takes it as 0 Hz and refuses it, as toneProblems shows.
    QCOMPARE(parseToneText("CTCSS 0", 1), std::optional(Tone{false, 0}));
    QCOMPARE(parseToneText("DCS 031N", 1), std::optional(Tone{true, 86}));
    QVERIFY(!parseToneText("CTCSS 97.4", 1));
}

void TestPlanModel::toneProblems_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("problem");
    QTest::newRow("between two") << "CTCSS 97" << 2
                                 << "97 Hz is not one of the module's 38 CTCSS tones; nearest: 94.8 or 97.4 Hz";
    // Below the first tone, and likewise above the last, there is one neighbour to name instead of
    // two.
    QTest::newRow("below all") << "CTCSS 60" << 2
                               << "60 Hz is not one of the module's 38 CTCSS tones; nearest: 67.0 Hz";
    QTest::newRow("above all") << "CTCSS 254.1" << 2
                               << "254.1 Hz is not one of the module's 38 CTCSS tones; nearest: 250.3 Hz";
    // A plan of version 1 read as version 2 is caught here: position 11 becomes 11 Hz, which is
    // below all the tones, instead of passing as some other tone.
    QTest::newRow("a position in version 2")
        << "CTCSS 11" << 2 << "11 Hz is not one of the module's 38 CTCSS tones; nearest: 67.0 Hz";
    // The extra hint is for those who write 0 to mean no tone.
    QTest::newRow("zero") << "CTCSS 0" << 2
                          << "0 Hz is not one of the module's 38 CTCSS tones; nearest: 67.0 Hz (no tone is \"none\")";
    QTest::newRow("not in the list") << "CTCSS 69.3" << 2
                                     << "69.3 Hz is not one of the module's 38 CTCSS tones; nearest: 67.0 or 71.9 Hz";
    // At a distance of up to 0.05 Hz one tone is named. 97.35 is just 0.05 from 97.4, so the limit
    // itself is included; 97.46 below is 0.06 away and gets both neighbours.
    QTest::newRow("0.05 Hz below a tone")
        << "CTCSS 97.35" << 2 << "97.35 Hz is not one of the module's 38 CTCSS tones; nearest: 97.4 Hz";
    QTest::newRow("0.05 Hz above a tone")
        << "CTCSS 88.55" << 2 << "88.55 Hz is not one of the module's 38 CTCSS tones; nearest: 88.5 Hz";
    QTest::newRow("0.01 Hz above the last tone")
        << "CTCSS 250.31" << 2 << "250.31 Hz is not one of the module's 38 CTCSS tones; nearest: 250.3 Hz";
    QTest::newRow("0.06 Hz off") << "CTCSS 97.46" << 2
                                 << "97.46 Hz is not one of the module's 38 CTCSS tones; nearest: 97.4 or 100.0 Hz";
    QTest::newRow("dcs between") << "DCS 024N" << 2
                                 << "024 is not one of the module's DCS codes; nearest: 023N or 025N";
    // The suggested codes keep the polarity that was asked for, so an inverted code is answered
    // with inverted ones.
    QTest::newRow("dcs inverted") << "DCS 017I" << 2 << "017 is not one of the module's DCS codes; nearest: 023I";
    QTest::newRow("dcs 036 (not held)") << "DCS 036R" << 2
                                        << "036 is not one of the module's DCS codes; nearest: 032I or 043I";
    // A version 1 plan gets an explanation of the two versions in place of a nearest tone, since
    // the number was most likely meant as hertz.
    QTest::newRow("hertz in version 1")
        << "CTCSS 97.4" << 1
        << "a version 1 plan gives CTCSS tones by list position 0..38 (\"CTCSS 11\"); version 2 gives them in hertz";
}

void TestPlanModel::toneProblems()
{
    QFETCH(QString, text);
    QFETCH(int, version);
    QFETCH(QString, problem);
    std::string why;
    // The version must be passed on from the row: the same text, such as "CTCSS 11", is a tone in
    // one version and an error in the other.
    QVERIFY(!parseToneText(text.toStdString(), version, &why));
    QCOMPARE(QString::fromStdString(why), problem);
}

void TestPlanModel::rejectedToneTexts_data()
{
    QTest::addColumn<QString>("text");
    // Read as version 2, so "CTCSS 39" means 39 Hz. The rest cover a missing number, polarity or
    // prefix, a code with two digits, one that is not in the list, a frequency 0.05 Hz off a tone,
    // and a known word with a letter too many. Each text is also the name of its row.
    for (const char* t : {"CTCSS 39", "CTCSS -1", "CTCSS 1.5", "CTCSS", "CTCSS x", "DCS 023", "DCS 023X", "DCS 024N",
                          "DCS 23N", "TONE 5", "", "88.5", "CTCSS 88.45", "DCS 089N", "nonen"})
        QTest::newRow(t) << t;
}

void TestPlanModel::rejectedToneTexts()
{
    QFETCH(QString, text);
    QVERIFY(!parseToneText(text.toStdString()));
}

void TestPlanModel::defaultBlock_data()
{
    QTest::addColumn<Edition>("edition");
    QTest::newRow("standard") << Edition::Standard;
    QTest::newRow("bw") << Edition::Bandwidth;
}

void TestPlanModel::defaultBlock()
{
    QFETCH(Edition, edition);
    const ChannelPlan plan = defaultPlan(edition);
    QCOMPARE(plan.edition, std::optional(edition));
    QCOMPARE(plan.tx[0], std::optional<std::string>("450.1250"));
    QCOMPARE(plan.rx[15], std::optional<std::string>("455.5250"));
    QCOMPARE(toneText(*plan.txTone), std::string("CTCSS 97.4"));
    QCOMPARE(toneText(*plan.rxTone), std::string("DCS 031N"));
    QCOMPARE(plan.squelch, std::optional(2));
    // The standard edition has no such setting, so the field must be absent, which is not the same
    // as position 0.
    QCOMPARE(plan.bandwidth, hasBandwidth(edition) ? std::optional(0) : std::nullopt);
    // Written back, the plan gives the request of the default image.
    QCOMPARE(buildWriteRequest(edition, writeValuesFor(plan, edition)),
             buildWriteRequest(edition, defaultWriteValues()));
}

void TestPlanModel::brokenBlock_data()
{
    QTest::addColumn<Edition>("edition");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message"); // a part of it

    // Channels are counted from 1 here, as in the messages. The casts matter because the value put
    // in a row must have the exact type its column was declared with, here int.
    const auto tx = [](int n) { return static_cast<int>(txFreqOffset(n)); };
    const auto rx = [](int n) { return static_cast<int>(rxFreqOffset(n)); };
    const int txTone = static_cast<int>(digitFieldOffset(DigitField::TxTone));
    const int rxTone = static_cast<int>(digitFieldOffset(DigitField::RxTone));
    const int squelch = static_cast<int>(digitFieldOffset(DigitField::Squelch));
    const int bandwidth = static_cast<int>(digitFieldOffset(DigitField::Bandwidth));
    const auto bw = Edition::Bandwidth;
    QTest::newRow("letter in tx") << bw << tx(3) << QByteArray("430x1250") << "channel 3 tx"
                                  << "bytes 34 33 30 78 31 32 35 30 ('430x1250') are not a frequency";
    // Eight characters that would pass as a number; the point has to be in fourth place.
    QTest::newRow("point moved") << bw << rx(16) << QByteArray("43.12500") << "channel 16 rx"
                                 << "('43.12500')";
    // The length is given because the constructor would otherwise stop at the NUL and leave the
    // last digit of the default in place. In the message the NUL appears as a point.
    QTest::newRow("NUL in rx") << bw << rx(1) << QByteArray("450.125\0", 8) << "channel 1 rx"
                               << "35 00 ('450.125.')";
    QTest::newRow("sign in tx") << bw << tx(2) << QByteArray("+50.1250") << "channel 2 tx"
                                << "('+50.1250')";
    QTest::newRow("tx tone letters") << bw << txTone << QByteArray("0a1") << "tx_tone"
                                     << "bytes 30 61 31 ('0a1'): '0a1' is not a valid integer value";
    // Codes 0..38 are the CTCSS positions and 39..204 the 166 DCS positions, so 205 is the first
    // one past the end.
    QTest::newRow("rx tone above 204") << bw << rxTone << QByteArray("205") << "rx_tone"
                                       << "205 is outside 0..204";
    // The text parses as the integer -1, so it is refused for its range and not for its form.
    QTest::newRow("negative tone") << Edition::Standard << txTone << QByteArray("-01") << "tx_tone"
                                   << "-1 is outside 0..204";
    QTest::newRow("squelch 9") << bw << squelch << QByteArray("9") << "squelch"
                               << "('9'): 9 is outside 0..8";
    QTest::newRow("squelch blank") << Edition::Standard << squelch << QByteArray(" ") << "squelch"
                                   << "' ' is not a valid integer value";
    QTest::newRow("bandwidth 2") << bw << bandwidth << QByteArray("2") << "bandwidth"
                                 << "2 is outside 0..1";
    QTest::newRow("bandwidth NUL") << bw << bandwidth << QByteArray("\0", 1) << "bandwidth"
                                   << "bytes 00 ('.')";
}

void TestPlanModel::brokenBlock()
{
    QFETCH(Edition, edition);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, field);
    QFETCH(QString, message);
    ParamBlock block(edition);
    BuildDefaultBlock(block);
    // Overwrites as many bytes as the row gives, so these must be just as long as the field; a
    // longer text would run into its neighbour and cause a second problem.
    std::memcpy(block.data() + offset, bytes.constData(), static_cast<std::size_t>(bytes.size()));

    Diagnostics problems;
    const ChannelPlan plan = planFromBlock(block, problems);
    // One damaged field gives one problem and does not stop the fields after it from being
    // decoded.
    QCOMPARE(problems.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(problems[0].path), field);
    QVERIFY2(QString::fromStdString(problems[0].message).contains(message), problems[0].message.c_str());
    // The broken field is left out, nothing else changes.
    ChannelPlan expected = defaultPlan(edition);
    // The field names count channels from 1 while the arrays start at 0, so "channel 3 tx" clears
    // tx[2].
    for (int n = 1; n <= kChannelCount; ++n) {
        if (field == QString("channel %1 tx").arg(n))
            expected.tx[n - 1].reset();
        if (field == QString("channel %1 rx").arg(n))
            expected.rx[n - 1].reset();
    }
    if (field == "tx_tone")
        expected.txTone.reset();
    if (field == "rx_tone")
        expected.rxTone.reset();
    if (field == "squelch")
        expected.squelch.reset();
    if (field == "bandwidth")
        expected.bandwidth.reset();
    // Compares the whole plan, so a change in a field that was not damaged fails as well.
    QVERIFY(plan == expected);
}

void TestPlanModel::mergeKeepsWhatThePlanLeavesOut()
{
    const ChannelPlan current = [] {
        ChannelPlan p = defaultPlan(Edition::Bandwidth);
        p.model = "RM16";
        p.version = "2.10";
        return p;
    }();
    ChannelPlan change;
    // Set to a different model on purpose: identity describes the module at hand and must not be
    // taken over from a plan.
    change.model = "OTHER";
    change.tx[4] = "430.0000";
    // Position 0 is a value, not an absence. It replaces the module's DCS 031N by no tone, whereas
    // an unset tone would have kept it.
    change.rxTone = Tone{false, 0};
    change.bandwidth = 1;
    const ChannelPlan merged = mergeOver(current, change);

    ChannelPlan expected = current;
    expected.tx[4] = "430.0000";
    expected.rxTone = Tone{false, 0};
    expected.bandwidth = 1;
    QVERIFY(merged == expected); // the module's identity stays
    // A plan with nothing set changes nothing.
    QVERIFY(mergeOver(current, ChannelPlan{}) == current);
}

void TestPlanModel::writeValuesNeedAFullPlan()
{
    ChannelPlan plan = defaultPlan(Edition::Bandwidth);
    plan.squelch = 5;
    // The last DCS position. The module's code is 39 + 165 = 204, because the 39 CTCSS positions
    // come first; the default receive tone at 86 becomes 125 in the same way.
    plan.txTone = Tone{true, 165};
    const WriteValues values = writeValuesFor(plan, Edition::Bandwidth);
    QCOMPARE(values.squelch, std::string("5"));
    QCOMPARE(values.txToneCode, std::string("204"));
    QCOMPARE(values.rxToneCode, std::string("125"));
    QCOMPARE(values.bandwidthPosition, 0);
    // The plan does hold a bandwidth, but for a standard module -1 is given in its place.
    QCOMPARE(writeValuesFor(plan, Edition::Standard).bandwidthPosition, -1);

    // One missing value is enough for a refusal, so a partial plan has to go through mergeOver
    // first.
    plan.rx[7].reset();
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, writeValuesFor(plan, Edition::Bandwidth));
    ChannelPlan noBandwidth = defaultPlan(Edition::Standard);
    // A plan read from a standard module lacks the bandwidth and so is incomplete for the other
    // edition.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, writeValuesFor(noBandwidth, Edition::Bandwidth));
}

void TestPlanModel::checkPlan_data()
{
    QTest::addColumn<ChannelPlan>("plan");
    QTest::addColumn<int>("module");       // -1 unknown, else an Edition
    QTest::addColumn<QString>("expected"); // empty: no diagnostic

    // Starts from an empty plan and applies one change, so that a diagnostic can come from nothing
    // but the fields set in that row.
    const auto with = [](auto change) {
        ChannelPlan p;
        change(p);
        return p;
    };
    const int unknown = -1, standard = int(Edition::Standard), bw = int(Edition::Bandwidth);
    // An absent field is no error. Completeness is demanded by writeValuesFor, not here.
    QTest::newRow("empty plan") << ChannelPlan{} << standard << "";
    QTest::newRow("default bw on bw") << defaultPlan(Edition::Bandwidth) << bw << "";
    QTest::newRow("bandwidth without edition on bw") << with([](ChannelPlan& p) { p.bandwidth = 1; }) << bw << "";
    // This plan also has a bandwidth the module lacks, yet the edition is the one thing reported;
    // the comparison is exact, so a second message would fail.
    QTest::newRow("bw plan on standard") << defaultPlan(Edition::Bandwidth) << standard
                                         << "edition: the plan is for the bw edition; the module is standard";
    QTest::newRow("standard plan on bw") << defaultPlan(Edition::Standard) << bw
                                         << "edition: the plan is for the standard edition; the module is bw";
    QTest::newRow("bandwidth for standard module")
        << with([](ChannelPlan& p) { p.bandwidth = 0; }) << standard
        << "bandwidth: the module (standard edition) has no bandwidth setting";
    // The plan contradicts itself, which is found even when the module is not known.
    QTest::newRow("bandwidth in standard plan") << with([](ChannelPlan& p) {
        p.edition = Edition::Standard;
        p.bandwidth = 0;
    }) << unknown << "bandwidth: a plan for the standard edition has no bandwidth setting";
    QTest::newRow("squelch 9") << with([](ChannelPlan& p) { p.squelch = 9; }) << unknown
                               << "squelch: 9 is outside 0..8";
    // checkPlan wants the normalised form and does not pad. The path counts from 0 and the text
    // from 1, so channels[2] is channel 3.
    QTest::newRow("raw frequency") << with([](ChannelPlan& p) { p.rx[2] = "430.125"; }) << unknown
                                   << "channels[2].rx: channel 3: '430.125' is not a frequency of the form ddd.dddd";
    QTest::newRow("DCS position 166") << with([](ChannelPlan& p) {
        p.txTone = Tone{true, 166};
    }) << unknown << "tx_tone: tone position 166 is outside 0..165";
    QTest::newRow("bandwidth 2") << with([](ChannelPlan& p) { p.bandwidth = 2; }) << bw
                                 << "bandwidth: position 2 is neither 12.5k nor 25k";
}

void TestPlanModel::checkPlan()
{
    QFETCH(ChannelPlan, plan);
    QFETCH(int, module);
    QFETCH(QString, expected);
    // Any negative number means that the module's edition is not known, which turns off the
    // comparison with it.
    const auto moduleEdition = module < 0 ? std::nullopt : std::optional(static_cast<Edition>(module));
    // The qualifier before :: is looked up among namespaces and types, so the local variable named
    // plan does not get in the way.
    const Diagnostics found = plan::checkPlan(plan, moduleEdition);
    QCOMPARE(joined(found), expected);
    // Every diagnostic expected in these rows has to count as an error, not as a mere remark.
    QCOMPARE(hasErrors(found), !expected.isEmpty());
}

void TestPlanModel::comparePlans()
{
    const ChannelPlan module = defaultPlan(Edition::Bandwidth);
    ChannelPlan plan;
    plan.tx[2] = "430.0000";
    // Equal to the module's value, as the squelch of 2 below is; neither may be listed.
    plan.rx[2] = *module.rx[2];
    plan.txTone = Tone{true, 0};
    plan.squelch = 2;
    const Differences d = plan::comparePlans(plan, module);
    // Each entry has the field, the plan's value and the module's. Fields the plan leaves out are
    // skipped, so two of the four set here remain.
    QCOMPARE(d, (Differences{{"channel 3 tx", "430.0000", "452.1250"}, {"tx_tone", "DCS 023I", "CTCSS 97.4"}}));

    // Both ways: what only the module holds is listed as absent in the plan.
    const Differences both = diffPlans(plan, module);
    // 16 tx, 15 rx (channel 3's are equal), both tones, bandwidth; squelch is equal
    QCOMPARE(both.size(), std::size_t(16 + 15 + 2 + 1));
    // The order is fixed as well: channels come first and bandwidth last.
    QCOMPARE(both.front(), (Difference{"channel 1 tx", "(absent)", "450.1250"}));
    QCOMPARE(both.back(), (Difference{"bandwidth", "(absent)", "12.5k"}));
    QVERIFY(diffPlans(module, module).empty());

    ChannelPlan renamed = module;
    renamed.model = "RM16";
    QVERIFY(diffPlans(renamed, module).empty()); // identity only when both sides know it
    ChannelPlan other = module;
    other.model = "RM8";
    // With a model on both sides the difference is reported, and it is the single one since all
    // settings are the same.
    QCOMPARE(diffPlans(renamed, other), (Differences{{"module.model", "RM16", "RM8"}}));
}

QTEST_GUILESS_MAIN(TestPlanModel)
#include "tst_planmodel.moc"
