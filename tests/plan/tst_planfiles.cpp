// Plan files: JSON, our channel table and CHIRP's CSV; round trips, fixtures
// following each format's habits, and every lint message with its place.
#include "ChannelPlan.h"
#include "PlanSource.h"

#include <QtTest>

using namespace modcfg;
using namespace modcfg::plan;

namespace {

// Opened without text translation, so CR and CRLF line ends reach the reader as they are in the
// fixture. A missing fixture ends the whole run, since QVERIFY cannot be used in a function that
// returns a value.
std::string fixture(const char* name)
{
    QFile file(QString(PLAN_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open fixture %s", name);
    return file.readAll().toStdString();
}

// Each text carries place, severity and wording, so comparing the whole list also catches a
// message too many or one out of order.
QStringList texts(const Diagnostics& diagnostics)
{
    QStringList lines;
    for (const auto& d : diagnostics)
        lines << QString::fromStdString(d.text());
    return lines;
}

// Takes the tone as a version 1 plan spells it: "CTCSS 8" is the eighth tone of the list, 88.5 Hz,
// and "CTCSS 0" is no tone.
Tone tone(const char* text)
{
    const auto t = parseToneText(text, 1); // the tables below give CTCSS tones by position
    if (!t)
        qFatal("bad tone text %s", text);
    return *t;
}

// A full plan with transmit offsets of every kind CHIRP distinguishes.
ChannelPlan samplePlan(Edition edition, const char* txTone, const char* rxTone)
{
    ChannelPlan p;
    p.edition = edition;
    p.model = "RM16";
    p.version = "2.10";
    // Each pair is transmit, then receive. The differences matter for the CHIRP rows: 431.1250 and
    // 438.7250 lie 7.6 MHz apart and fit an offset, while 435.0000 and 145.5000 lie 289.5 MHz
    // apart and need a split.
    const char* pairs[kChannelCount][2] = {
        {"430.1250", "430.1250"}, {"431.1250", "438.7250"}, {"145.0000", "145.6000"}, {"435.0000", "145.5000"},
        {"999.9999", "999.9999"}, {"000.0000", "430.0000"}, {"446.0063", "446.0063"}, {"150.0001", "080.0000"},
        {"150.0000", "080.0000"}, {"010.0000", "012.5000"}, {"455.0250", "455.0250"}, {"455.1250", "455.1250"},
        {"455.2250", "445.2250"}, {"455.3250", "465.3250"}, {"455.4250", "455.4251"}, {"455.5250", "001.0000"},
    };
    for (int i = 0; i < kChannelCount; ++i) {
        p.tx[i] = pairs[i][0];
        p.rx[i] = pairs[i][1];
    }
    p.txTone = tone(txTone);
    p.rxTone = tone(rxTone);
    p.squelch = 3;
    // An edition without the setting must leave bandwidth unset, or the plan would not pass for
    // that edition. The value 0 is 12.5 kHz.
    if (hasBandwidth(edition))
        p.bandwidth = 0;
    return p;
}

// What survives a trip through our own channel table; tones, squelch, bandwidth and identity stay
// unset.
ChannelPlan channelsOnly(const ChannelPlan& p)
{
    ChannelPlan c;
    c.tx = p.tx;
    c.rx = p.rx;
    return c;
}

// Gives the source the fixed name "plan", which therefore begins the messages that point into the
// file.
ChannelPlan read(const std::string& bytes, Format format, Diagnostics& d, ReadOptions options = {})
{
    return readPlan(bytes, format, "plan", d, options);
}

} // namespace

// The two enums are used as test data columns, which needs them known as metatypes. The
// declaration has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(modcfg::Edition)
Q_DECLARE_METATYPE(modcfg::plan::Format)

class TestPlanFiles : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data first, to fill the table for the slot of the same name,
    // which then runs once per row.
    void roundTrips_data();
    void roundTrips();
    void chirpOutputFollowsChirp();
    void chirpFixture_data();
    void chirpFixture();
    void spreadsheet();
    void differentTones();
    void differentModes();
    void lintMessages_data();
    void lintMessages();
    void lintAgainstModule();
    void formats_data();
    void formats();
    void convertListsWhatIsNotCarried();
    void repeatedJsonKeys_data();
    void repeatedJsonKeys();
    void nothingToWrite_data();
    void nothingToWrite();
    void manyBadCells();
    void planVersions();
    void chirpPmr446();
    void chirpRepeaterList();
    void chirpAllAm();
    void chirpBandwidthOnStandardModule();
    void convertOneChannelToChirp();
    void outputFormats_data();
    void outputFormats();
    void sizeLimitIsInclusive();
    void utf16Texts_data();
    void utf16Texts();
    void nulBytes_data();
    void nulBytes();
    void byteOrderMarkOnly();
};

void TestPlanFiles::roundTrips_data()
{
    QTest::addColumn<Edition>("edition");
    QTest::addColumn<QString>("txTone");
    QTest::addColumn<QString>("rxTone");
    // Transmit tone, then receive tone. The pairs cover equal tones, a tone on one side only, both
    // DCS polarities, and CTCSS mixed with DCS.
    const char* pairs[][2] = {
        {"CTCSS 0", "CTCSS 0"},   {"CTCSS 11", "CTCSS 11"}, {"CTCSS 1", "CTCSS 38"},  {"CTCSS 5", "CTCSS 0"},
        {"CTCSS 0", "CTCSS 7"},   {"DCS 023N", "DCS 023N"}, {"DCS 023I", "DCS 023N"}, {"DCS 023N", "DCS 023I"},
        {"DCS 023I", "DCS 023I"}, {"DCS 754N", "DCS 031I"}, {"DCS 754I", "DCS 031N"}, {"CTCSS 3", "DCS 131N"},
        {"DCS 131I", "CTCSS 3"},  {"DCS 023N", "CTCSS 0"},  {"CTCSS 0", "DCS 754I"},
    };
    // 15 pairs in two editions make 30 rows.
    for (const Edition e : {Edition::Standard, Edition::Bandwidth}) {
        for (const auto& p : pairs)
            QTest::addRow("%s %s / %s", editionName(e).c_str(), p[0], p[1]) << e << p[0] << p[1];
    }
}

// Writes one plan in each of the three formats and reads it back. The expected plan shrinks to
// what the format can carry: everything for JSON, channels for our table, and channels, tones and
// bandwidth for CHIRP.
void TestPlanFiles::roundTrips()
{
    QFETCH(Edition, edition);
    QFETCH(QString, txTone);
    QFETCH(QString, rxTone);
    const ChannelPlan plan = samplePlan(edition, txTone.toLatin1().constData(), rxTone.toLatin1().constData());
    ReadOptions options;
    // The reader needs the edition to decide about the Mode column: for a standard module it gives
    // no bandwidth, which matches the plan's unset one.
    options.edition = edition;

    Diagnostics d;
    QVERIFY(read(writePlan(plan, Format::Json, d), Format::Json, d) == plan);
    // JSON carries the full plan, so not even a warning is allowed.
    QVERIFY2(d.empty(), qPrintable(texts(d).join('\n')));

    const std::string csv = writePlan(plan, Format::Csv, d);
    QVERIFY(read(csv, Format::Csv, d) == channelsOnly(plan));
    // Writing the table leaves warnings about tones and other settings in the list, so only errors
    // count here.
    QVERIFY(!hasErrors(d));

    // Starts a fresh list, so that a failure below shows just the messages of the CHIRP trip.
    d.clear();
    const std::string chirp = writePlan(plan, Format::ChirpCsv, d);
    // Edition, model, version and squelch have no CHIRP column and stay unset in the expected
    // plan.
    ChannelPlan expected = channelsOnly(plan);
    expected.txTone = plan.txTone;
    expected.rxTone = plan.rxTone;
    expected.bandwidth = plan.bandwidth;
    const ChannelPlan back = read(chirp, Format::ChirpCsv, d, options);
    QVERIFY2(back == expected, chirp.c_str());
    QVERIFY2(!hasErrors(d), qPrintable(texts(d).join('\n')));
}

void TestPlanFiles::chirpOutputFollowsChirp()
{
    ChannelPlan plan = samplePlan(Edition::Bandwidth, "DCS 754I", "CTCSS 8");
    Diagnostics d;
    const QStringList lines = QString::fromStdString(writePlan(plan, Format::ChirpCsv, d)).split("\r\n");
    // Splitting at the final CRLF yields one empty last piece: 1 header, 16 rows and that piece
    // make 18.
    QCOMPARE(lines.size(), 1 + kChannelCount + 1); // CRLF after the last row too
    QCOMPARE(lines[0],
             "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
             "RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE");
    // The first channel sends DCS 754 inverted and receives 88.5 Hz, hence DTCS->Tone with 754 and
    // polarity R in first place. The bandwidth 0 becomes Mode NFM.
    QCOMPARE(lines[1], "1,,430.125000,,0.000000,Cross,88.5,88.5,754,RN,023,DTCS->Tone,NFM,5.00,,,,,,,");
    // Frequency is the receive side and Offset the way from there to the transmit side: 431.125 -
    // 438.725 = -7.6, split into the sign in Duplex and the amount.
    QCOMPARE(lines[2].section(',', 2, 4), "438.725000,-,7.600000");
    QCOMPARE(lines[3].section(',', 2, 4), "145.600000,-,0.600000");
    // With split, the Offset column holds the transmit frequency itself, not a difference.
    QCOMPARE(lines[4].section(',', 2, 4), "145.500000,split,435.000000");
    QCOMPARE(lines[8].section(',', 2, 4), "80.000000,split,150.000100"); // just over 70 MHz
    // Exactly 70 MHz, from 80 up to 150, is still written as an offset; 100 Hz more in the row
    // before it turns into a split.
    QCOMPARE(lines[9].section(',', 2, 4), "80.000000,+,70.000000");
    // What CHIRP cannot carry is listed; a Cross mode other than Tone->Tone
    // needs columns CHIRP 20221106 does not read.
    QCOMPARE(texts(d),
             (QStringList{"rx_tone: warning: the tones need CHIRP's Cross mode DTCS->Tone (CrossMode and "
                          "RxDtcsCode columns): CHIRP releases after 20221106 read them; CHIRP 20221106 "
                          "(Debian 12's) and older read the rows as Tone->Tone",
                          "edition: warning: not carried by chirp-csv (bw)",
                          "module.model: warning: not carried by chirp-csv (RM16)",
                          "module.version: warning: not carried by chirp-csv (2.10)",
                          "squelch: warning: not carried by chirp-csv (3)"}));

    // Different CTCSS tones: Cross Tone->Tone, which CHIRP 20221106 reads the
    // same way (its default CrossMode), so no warning.
    plan = samplePlan(Edition::Standard, "CTCSS 8", "CTCSS 12");
    // Clearing these four removes their "not carried" warnings, so that the bandwidth warning is
    // the only one left to compare.
    plan.edition.reset();
    plan.model.reset();
    plan.version.reset();
    plan.squelch.reset();
    d.clear();
    const QStringList cross = QString::fromStdString(writePlan(plan, Format::ChirpCsv, d)).split("\r\n");
    // Position 8 is 88.5 Hz and goes to rToneFreq for transmitting; position 12 is 100.0 Hz and
    // goes to cToneFreq for receiving.
    QCOMPARE(cross[1], "1,,430.125000,,0.000000,Cross,88.5,100.0,023,NN,023,Tone->Tone,FM,5.00,,,,,,,");
    // The plan gives no bandwidth: the Mode is filled in, and said to be.
    QCOMPARE(texts(d),
             QStringList{"bandwidth: warning: the plan gives no bandwidth; the CHIRP rows say Mode FM, "
                         "which CHIRP reads as 25 kHz"});

    // No row at all: neither the rows' Cross mode nor their Mode is told.
    plan = samplePlan(Edition::Standard, "DCS 754I", "CTCSS 8");
    plan.bandwidth.reset();
    // With both frequencies gone from each channel there is nothing to make a row of.
    for (int n = 0; n < kChannelCount; ++n) {
        plan.tx[n].reset();
        plan.rx[n].reset();
    }
    d.clear();
    // One line end is that of the header, which is written even without rows.
    QCOMPARE(QString::fromStdString(writePlan(plan, Format::ChirpCsv, d)).count("\r\n"), 1);
    const QString told = texts(d).join('\n');
    // Model, version and the other settings still bring their own warnings, so the test looks for
    // just the two phrases that describe rows.
    QVERIFY2(!told.contains("Cross mode") && !told.contains("no bandwidth"), qPrintable(told));
}

void TestPlanFiles::chirpFixture_data()
{
    QTest::addColumn<Edition>("edition");
    QTest::newRow("bw") << Edition::Bandwidth;
    QTest::newRow("standard") << Edition::Standard;
}

void TestPlanFiles::chirpFixture()
{
    QFETCH(Edition, edition);
    const std::string bytes = fixture("chirp-export.csv");
    // The extension .csv serves two formats; the header in the content decides for CHIRP's.
    QCOMPARE(formatForPath("repeaters.csv", std::nullopt, bytes), Format::ChirpCsv);
    Diagnostics d;
    ReadOptions options;
    options.edition = edition;
    const ChannelPlan plan = readPlan(bytes, Format::ChirpCsv, "r.csv", d, options);

    ChannelPlan expected;
    // Takes the channel number from 1 and stores at n - 1. Receive comes first here, as in CHIRP's
    // rows, unlike the transmit-first pairs of samplePlan.
    const auto set = [&expected](int n, const char* rx, const char* tx) {
        expected.rx[n - 1] = rx;
        expected.tx[n - 1] = tx;
    };
    set(1, "438.6500", "431.0500");
    set(2, "145.6000", "145.0000");
    set(3, "433.5000", "433.5000");
    set(4, "145.5000", "435.0000");
    set(5, "446.0063", "446.0063"); // 6.25 kHz channel, rounded to 100 Hz
    set(7, "430.1000", "431.7000");
    // In Tone, false means CTCSS and 8 is the position in the tone list, so both sides get 88.5
    // Hz.
    expected.txTone = expected.rxTone = Tone{false, 8}; // TSQL takes cToneFreq 88.5 for both
    QStringList expectedTexts = {
        "r.csv:4:25: warning: Name is not held by the module; not used (Location 1, 2, 5)",
        "r.csv:5:65: warning: Comment is not held by the module; not used (Location 2)",
        "r.csv:9:64: warning: Skip is not held by the module; not used (Location 4)",
        "r.csv:10:1: warning: Location 5: Frequency 446.006250 MHz rounded to 446.0063 MHz (+50 Hz): the module "
        "holds 100 Hz steps",
        "r.csv:11:1: warning: Location 6: frequency 0 (an empty memory); row skipped",
        "r.csv:13:12: warning: Location 17: the module has channels 1 to 16; row skipped",
    };
    // The same file gives a bandwidth or a warning, depending on the edition. The warning goes in
    // at index 1 because the list follows the places in the file: 4:54 comes after 4:25 and before
    // 5:65.
    if (edition == Edition::Bandwidth)
        expected.bandwidth = 0;
    else
        expectedTexts.insert(1,
                             "r.csv:4:54: warning: Location 1: Mode NFM is not used: a standard module has no "
                             "bandwidth setting");
    QCOMPARE(texts(d), expectedTexts);
    QVERIFY(plan == expected);
}

// A table as a spreadsheet program leaves it must read without a single message, warnings
// included.
void TestPlanFiles::spreadsheet()
{
    Diagnostics d;
    const ChannelPlan plan = read(fixture("spreadsheet.csv"), Format::Csv, d);
    QVERIFY2(d.empty(), qPrintable(texts(d).join('\n')));
    ChannelPlan expected;
    // Channel n sits at index n - 1, so these are channels 1 and 3; the others stay unset in the
    // expected plan.
    expected.tx[0] = "430.1250";
    expected.rx[0] = "440.5000";
    expected.tx[2] = "431.0000";
    expected.rx[2] = "439.9875";
    QVERIFY(plan == expected);
}

void TestPlanFiles::differentTones()
{
    // Three settings compete: Tone sends 88.5 Hz and receives without a tone, TSQL uses cToneFreq
    // 100.0 on both sides despite its rToneFreq of 88.5, and the last row has none.
    const std::string bytes = "Location,Frequency,Tone,rToneFreq,cToneFreq\n"
                              "1,430.0,Tone,88.5,88.5\n"
                              "2,431.0,Tone,88.5,88.5\n"
                              "3,432.0,TSQL,88.5,100.0\n"
                              "4,433.0,,88.5,88.5\n";
    Diagnostics d;
    ChannelPlan plan = read(bytes, Format::ChirpCsv, d);
    // Location 3 is the first to differ from Location 1. Location 4 differs as well but brings no
    // second error, because one choice of row settles them all.
    QCOMPARE(texts(d),
             QStringList{"plan:4:9: Location 3: tones (tx CTCSS 100.0, rx CTCSS 100.0) differ from Location "
                         "1's (tx CTCSS 88.5, rx none); the module holds one tone setting for all channels: "
                         "name the row to take them from (--tones-from N)"});
    // Until a row is chosen neither tone is set, not even to that of the first row.
    QVERIFY(!plan.txTone && !plan.rxTone);

    d.clear();
    ReadOptions options;
    options.tonesFromRow = 3;
    plan = read(bytes, Format::ChirpCsv, d, options);
    // Position 12 of the tone list is 100.0 Hz.
    QCOMPARE(plan.txTone, std::optional(Tone{false, 12}));
    QCOMPARE(plan.rxTone, std::optional(Tone{false, 12}));
    // A row whose tones are overruled still gives its channel, and 433.0 is brought to four
    // decimals.
    QCOMPARE(plan.rx[3], std::optional<std::string>("433.0000"));
    QCOMPARE(texts(d),
             (QStringList{
                 "plan:2:9: warning: Location 1: tones (tx CTCSS 88.5, rx none) differ from Location 3's "
                 "(tx CTCSS 100.0, rx CTCSS 100.0); the tones of Location 3 are used",
                 "plan:3:9: warning: Location 2: tones (tx CTCSS 88.5, rx none) differ from Location 3's "
                 "(tx CTCSS 100.0, rx CTCSS 100.0); the tones of Location 3 are used",
                 "plan:5:9: warning: Location 4: tones (tx none, rx none) differ from Location 3's (tx "
                 "CTCSS 100.0, rx CTCSS 100.0); the tones of Location 3 are used",
             }));

    d.clear();
    // A Location the file lacks is the option's mistake, so the message has no line or column and
    // the differences between the rows are not listed.
    options.tonesFromRow = 9;
    read(bytes, Format::ChirpCsv, d, options);
    QCOMPARE(texts(d), QStringList{"plan: --tones-from 9: the file has no row with that Location"});
}

// Mode follows the same rule as the tones: rows that disagree are an error until one of them is
// named.
void TestPlanFiles::differentModes()
{
    const std::string bytes = "Location,Frequency,Mode\n1,430.0,FM\n2,431.0,NFM\n";
    Diagnostics d;
    ReadOptions options;
    // For a standard module the Mode would not be used at all and could cause no conflict.
    options.edition = Edition::Bandwidth;
    ChannelPlan plan = read(bytes, Format::ChirpCsv, d, options);
    QCOMPARE(texts(d),
             QStringList{"plan:3:9: Location 2: Mode NFM differs from Location 1's FM; the module holds one "
                         "bandwidth for all channels: name the row to take it from (--tones-from N)"});
    d.clear();
    // The option chooses the row for the Mode as well as for the tones. Location 2 says NFM, which
    // is bandwidth 0, and the conflict becomes a warning.
    options.tonesFromRow = 2;
    plan = read(bytes, Format::ChirpCsv, d, options);
    QCOMPARE(plan.bandwidth, std::optional(0));
    QCOMPARE(texts(d),
             QStringList{"plan:2:9: warning: Location 1: Mode FM differs from Location 2's NFM; the Mode of "
                         "Location 2 is used"});
}

// Each row is a complete small file with its full list of messages. Places are line and column
// counted from 1, and a message without "warning:" is an error.
void TestPlanFiles::lintMessages_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("expected");

    const auto csv = Format::Csv;
    // Column 11 is where the third cell starts: "1," takes two characters and "430.125," eight.
    // The value has five decimals, one too many.
    QTest::newRow("csv frequency") << csv << "Channel,TX MHz,RX MHz\r\n1,430.125,440.12345\r\n"
                                   << QStringList{"f:2:11: '440.12345' is not a frequency the module holds (0 to "
                                                  "999.9999 MHz, at most four decimals)"};
    QTest::newRow("csv channel 17") << csv << "Channel,TX MHz,RX MHz\n\n 17 ,430,430\n"
                                    << QStringList{"f:3:2: '17' is not a channel (1..16)"};
    // The second mention is the error and points back to the first.
    QTest::newRow("csv channel twice") << csv << "Channel,TX MHz\n1,430\n1,431\n"
                                       << QStringList{"f:3:1: channel 1 appears again (first on line 2)"};
    // The place is the quote itself, at column 5, not the start of its cell at column 3.
    QTest::newRow("csv quote inside") << csv << "Channel,TX MHz\n1,43\"0\n"
                                      << QStringList{"f:2:5: misplaced quote: a quoted field must be quoted whole"};
    // The open quote swallows the rest of the file, so the place given is where it began rather
    // than where the file ended.
    QTest::newRow("csv quote not closed") << csv << "Channel,TX MHz\n1,\"430\n2,431\n"
                                          << QStringList{"f:2:3: quoted field not closed"};
    // An unknown column is just a warning, but without a Channel column no row can be assigned,
    // which is an error.
    QTest::newRow("csv no channel column") << csv << "Kanal,TX MHz\n1,430\n"
                                           << QStringList{"f:1:1: warning: column 'Kanal' is not part of a channel "
                                                          "table; ignored",
                                                          "f:1:1: the header has no Channel column (Channel,TX MHz,RX "
                                                          "MHz)"};
    QTest::newRow("csv extra cell") << csv << "Channel,TX MHz\n1,430,x\n"
                                    << QStringList{"f:2:7: a cell past the last column of the header"};
    // The message shows the cell without its quotes and keeps its two-byte character whole, while
    // the place is that of the opening quote.
    QTest::newRow("csv multibyte column") << csv << "Channel,TX MHz,RX MHz\n\"é\",430,430\n"
                                          << QStringList{"f:2:1: 'é' is not a channel (1..16)"};

    const auto json = Format::Json;
    QTest::newRow("json syntax") << json << "{\n  \"squelch\": 2\n  \"tx_tone\": \"CTCSS 1\"\n}"
                                 << QStringList{"f:3:4: unterminated object"};
    // Columns count characters: the same error after two non-ASCII characters
    // (five bytes) is in the same column as after two ASCII ones.
    QTest::newRow("json syntax after ascii")
        << json << "{\"x\": \"ab\", \"y\" 1}" << QStringList{"f:1:18: missing name separator"};
    QTest::newRow("json syntax after non-ascii")
        << json << "{\"x\": \"é€\", \"y\" 1}" << QStringList{"f:1:18: missing name separator"};
    // A plan without a version gives CTCSS tones in hertz, so 97 is looked up as a frequency and
    // lies between the neighbours 94.8 and 97.4.
    QTest::newRow("json unknown tone") << json << "{\"tx_tone\": \"CTCSS 97\"}"
                                       << QStringList{"f: tx_tone: 'CTCSS 97': 97 Hz is not one of the module's 38 "
                                                      "CTCSS tones; nearest: 94.8 or 97.4 Hz"};
    // The ESC and BEL bytes in the cell come out as \e and \a, so a message printed to a terminal
    // cannot control it.
    QTest::newRow("control bytes shown escaped") << csv << "Channel,TX MHz\n1,4\x1b[2J\a\n"
                                                 << QStringList{"f:2:3: '4\\e[2J\\a' is not a frequency the module "
                                                                "holds (0 to 999.9999 MHz, at most four decimals)"};
    QTest::newRow("json not an object") << json << "[1]" << QStringList{"f:1:1: a channel plan is a JSON object"};
    // The messages come in the reader's own order, module, channels, squelch, although squelch
    // stands first in the text. A frequency must be a string; a JSON number is refused.
    QTest::newRow("json wrong types") << json
                                      << "{\"squelch\": \"2\", \"channels\": [{\"channel\": 1, \"tx\": 430.125}], "
                                         "\"module\": []}"
                                      << QStringList{"f: module: expected an object, found an array",
                                                     "f: channels[0].tx: expected a string, found a number",
                                                     "f: squelch: expected a whole number, found a string"};
    // Unknown keys are warned about and reading goes on, so one pass reports all of these. Entries
    // are counted from 0, so channels[1] is the second one, whose channel 2 repeats the first's.
    QTest::newRow("json values") << json
                                 << "{\"format\": \"modcfg-plan\", \"edition\": \"standard\", \"bandwidth\": \"25k\", "
                                    "\"channels\": [{\"channel\": 2, \"rx\": \"1000\", \"name\": \"x\"}, {\"channel\": "
                                    "2}], \"rx_tone\": \"DCS 024N\", \"colour\": 1}"
                                 << QStringList{"f: colour: warning: unknown key, ignored",
                                                "f: channels[0].name: warning: unknown key, ignored",
                                                "f: channels[0].rx: '1000' is not a frequency the module holds (0 to "
                                                "999.9999 MHz, at most four decimals)",
                                                "f: channels[1].channel: channel 2 appears twice",
                                                "f: rx_tone: 'DCS 024N': 024 is not one of the module's DCS codes; "
                                                "nearest: 023N or 025N",
                                                "f: bandwidth: a plan for the standard edition has no bandwidth "
                                                "setting"};

    const auto chirp = Format::ChirpCsv;
    // The place is the cell with the tone, column 12, not the Tone cell that made it count. 69.3
    // lies between 67.0 and 71.9, and both are offered.
    QTest::newRow("chirp tone not in table") << chirp << "Location,Frequency,Tone,rToneFreq\n1,430,Tone,69.3\n"
                                             << QStringList{"f:2:12: Location 1: rToneFreq 69.3 is not one of the "
                                                            "module's 38 CTCSS tones; nearest: 67.0 or 71.9 Hz"};
    // The code lies below the lowest one held, so there is just one neighbour to offer.
    QTest::newRow("chirp DCS not held") << chirp << "Location,Frequency,Tone,DtcsCode,DtcsPolarity\n1,430,DTCS,017,RN\n"
                                        << QStringList{"f:2:12: Location 1: DtcsCode 017 is not one of the module's "
                                                       "DCS codes; nearest: 023N"};
    // A warning and not an error, because the row is still written; the text says so since the
    // channel will transmit after all.
    QTest::newRow("chirp duplex off") << chirp << "Location,Frequency,Duplex\n1,430,off\n"
                                      << QStringList{
                                             "f:2:7: warning: Location 1: Duplex off (receive only): the module "
                                             "has no receive-only channel; it will transmit on the receive "
                                             "frequency"};
    // An error without a place, as it concerns the file as a whole. The %1 takes the number of
    // rows skipped.
    const QString noRow
        = "f: no row can be written to the module: it takes rows for Locations 1 to 16 with a frequency "
          "and Mode FM or NFM (%1 row(s) skipped)";
    // A Mode the module lacks costs only its own row. Here that was the only row, so the closing
    // error follows.
    QTest::newRow("chirp mode AM") << chirp << "Location,Frequency,Mode\n1,118.1,AM\n"
                                   << QStringList{
                                          "f:2:9: warning: Location 1: Mode AM cannot be held by the module (FM "
                                          "or NFM); row skipped",
                                          noRow.arg(1)};
    // Unlike an unsuitable Mode, an unsuitable tone mode is an error and does not merely skip the
    // row.
    QTest::newRow("chirp reverse squelch") << chirp << "Location,Frequency,Tone\n1,430,TSQL-R\n"
                                           << QStringList{"f:2:7: Location 1: tone mode 'TSQL-R' cannot be held by the "
                                                          "module (it holds Tone, TSQL, DTCS and Cross)"};
    // Seven decimals are finer than 1 Hz. The row is skipped with a warning, and with no other row
    // left the file fails.
    QTest::newRow("chirp bad frequency") << chirp << "Location,Frequency\n1,430.1234567\n"
                                         << QStringList{"f:2:3: warning: Location 1: '430.1234567' is not a frequency "
                                                        "in MHz; row skipped",
                                                        noRow.arg(1)};
    QTest::newRow("chirp no location column") << chirp << "Frequency\n430\n"
                                              << QStringList{"f:1:1: the header has no Location column"};
    QTest::newRow("chirp location twice")
        << chirp << "# x\nLocation,Frequency\n1,430\n1,431\n"
        << QStringList{"f:4:1: warning: Location 1 given again (first on line 3); the "
                       "later row is used, as CHIRP does"};
}

// Compares the full list, so a case also fails on an additional message.
void TestPlanFiles::lintMessages()
{
    QFETCH(Format, format);
    QFETCH(QString, content);
    QFETCH(QStringList, expected);
    QCOMPARE(texts(lintPlan(content.toStdString(), format, "f")), expected);
}

void TestPlanFiles::lintAgainstModule()
{
    // The plan is sound in itself, since the bw edition has the 25k setting; it can fail only
    // against a module of the other edition.
    const std::string bytes = "{\"edition\": \"bw\", \"bandwidth\": \"25k\"}";
    QVERIFY(lintPlan(bytes, Format::Json, "f", {}, Edition::Bandwidth).empty());
    QCOMPARE(texts(lintPlan(bytes, Format::Json, "f", {}, Edition::Standard)),
             QStringList{"f: edition: the plan is for the bw edition; the module is standard"});
}

void TestPlanFiles::formats_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("content");
    QTest::addColumn<Format>("expected");
    // The case of the extension does not matter, and JSON is chosen here without any content to
    // look at.
    QTest::newRow("json") << "a.JSON"
                          << "" << Format::Json;
    QTest::newRow("our csv") << "a.csv"
                             << "Channel,TX MHz,RX MHz\r\n"
                             << Format::Csv;
    // The byte order mark and the comment line have to be passed over to find the header that
    // tells the two CSV formats apart.
    QTest::newRow("chirp csv") << "a.csv"
                               << "\xEF\xBB\xBF# c\nLocation,Name,Frequency\n"
                               << Format::ChirpCsv;
    QTest::newRow("no extension, chirp") << "plan"
                                         << "Location,Frequency\n"
                                         << Format::ChirpCsv;
    // The dot belongs to the directory, so the path has no extension, and the content decides; the
    // space before the brace does no harm.
    QTest::newRow("no extension, json") << "dir.d/plan"
                                        << " {}" << Format::Json;
}

void TestPlanFiles::formats()
{
    QFETCH(QString, path);
    QFETCH(QString, content);
    QFETCH(Format, expected);
    QCOMPARE(formatForPath(path.toStdString(), std::nullopt, content.toStdString()), expected);
    // A format asked for by name wins over both the path and the content.
    QCOMPARE(formatForPath(path.toStdString(), Format::Csv, content.toStdString()), Format::Csv);
    // Each format's name must lead back to the same format, since users give these names on the
    // command line.
    QCOMPARE(formatFromName(formatName(expected)), std::optional(expected));
}

void TestPlanFiles::convertListsWhatIsNotCarried()
{
    const ChannelPlan plan = samplePlan(Edition::Bandwidth, "CTCSS 1", "CTCSS 2");
    // The warnings of preparing the JSON input do not matter here; those of the conversion have a
    // list of their own.
    Diagnostics ignored;
    const Conversion toCsv = convertPlan(writePlan(plan, Format::Json, ignored), Format::Json, "in.json", Format::Csv);
    QVERIFY(toCsv.ok);
    // Everything a channel table cannot hold is named with its value, and the conversion still
    // succeeds. Tones set by positions 1 and 2 are shown as 67.0 and 71.9 Hz.
    QCOMPARE(
        texts(toCsv.diagnostics),
        (QStringList{"edition: warning: not carried by csv (bw)", "module.model: warning: not carried by csv (RM16)",
                     "module.version: warning: not carried by csv (2.10)",
                     "tx_tone: warning: not carried by csv (CTCSS 67.0)",
                     "rx_tone: warning: not carried by csv (CTCSS 71.9)", "squelch: warning: not carried by csv (3)",
                     "bandwidth: warning: not carried by csv (12.5k)"}));
    QVERIFY(QString::fromStdString(toCsv.output).startsWith("Channel,TX MHz,RX MHz\r\n1,430.1250,430.1250\r\n"));

    // An error in the input stops the conversion with no output at all, so that no half-filled
    // file can be written.
    const Conversion broken = convertPlan("{\"squelch\": 9}", Format::Json, "in.json", Format::Csv);
    QVERIFY(!broken.ok);
    QVERIFY(broken.output.empty());
    QCOMPARE(texts(broken.diagnostics), QStringList{"in.json: squelch: 9 is outside 0..8"});
}

void TestPlanFiles::repeatedJsonKeys_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");
    // The place reported is the second key and the one in brackets the first. A reader that let
    // the later key win would have lost channel 1 without a word.
    QTest::newRow("channels") << "{\"channels\": [{\"channel\": 1, \"tx\": \"430\"}],\n \"channels\": []}"
                              << "f:2:2: key \"channels\" given twice in one object (first at line 1, column 2)";
    QTest::newRow("tx, spelt with an escape")
        << "{\"channels\": [{\"channel\": 1, \"tx\": \"430\", \"t\\u0078\": \"431\"}]}"
        << "f:1:43: key \"tx\" given twice in one object (first at line 1, column 30)";
    // The é counts as one column although it is two bytes; counting bytes would give column 28.
    QTest::newRow("after non-ascii") << "{\"module\": {\"model\": \"é\", \"model\": \"x\"}, \"squelch\": 1}"
                                     << "f:1:27: key \"model\" given twice in one object (first at line 1, column 13)";
}

// The repetition must be the only message: the parser itself accepts such text, and no other check
// may add to it.
void TestPlanFiles::repeatedJsonKeys()
{
    QFETCH(QString, content);
    QFETCH(QString, expected);
    QCOMPARE(texts(lintPlan(content.toStdString(), Format::Json, "f")), QStringList{expected});
    // The same key in two objects is no repetition.
    QVERIFY(lintPlan("{\"channels\": [{\"channel\": 1, \"tx\": \"430\"}, {\"channel\": 2, \"tx\": \"431\"}]}",
                     Format::Json, "f")
                .empty());
}

void TestPlanFiles::nothingToWrite_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("content");
    // Format and edition describe the plan but set nothing on the module.
    QTest::newRow("json, identity only") << Format::Json << "{\"format\": \"modcfg-plan\", \"edition\": \"bw\"}";
    QTest::newRow("csv, header only") << Format::Csv << "Channel,TX MHz,RX MHz\n";
    // A row with its channel number but no frequency counts as no channel.
    QTest::newRow("csv, empty cells") << Format::Csv << "Channel,TX MHz,RX MHz\n1,,\n";
}

void TestPlanFiles::nothingToWrite()
{
    QFETCH(Format, format);
    QFETCH(QString, content);
    QCOMPARE(texts(lintPlan(content.toStdString(), format, "f")),
             QStringList{"f: nothing to write: the plan gives no channel, tone, squelch or bandwidth"});
    // The message is an error and not a warning, so a conversion is refused as well.
    const Conversion c = convertPlan(content.toStdString(), format, "f", Format::Json);
    QVERIFY(!c.ok);
}

// A line of a million cells and a hundred thousand bad rows give a bounded
// list of problems, and the file still counts as invalid.
void TestPlanFiles::manyBadCells()
{
    // "1,430" fills columns 1 to 5 and the commas columns 6 to 1000005, which puts the x at
    // 1000006. The empty cells before it are not reported.
    std::string wide = "Channel,TX MHz\n1,430" + std::string(1000000, ',') + "x\n";
    Diagnostics d = lintPlan(wide, Format::Csv, "f");
    QCOMPARE(texts(d), QStringList{"f:2:1000006: a cell past the last column of the header"});

    // The first row is valid and the other 99,999 repeat its channel. With 100 of them listed,
    // 99,899 remain for the closing count.
    std::string rows = "Channel,TX MHz\n";
    for (int i = 0; i < 100000; ++i)
        rows += "1,430\n";
    d = lintPlan(rows, Format::Csv, "f");
    QCOMPARE(d.size(), std::size_t(100 + 1)); // 100 listed, then the count of the rest
    QCOMPARE(QString::fromStdString(d.back().text()), "f: 99899 more problem(s) not listed");
    QVERIFY(hasErrors(d));

    // A hundred commas make 101 columns. The header is refused as soon as it passes 64, so the row
    // below it is not looked at.
    const std::string header = "Location" + std::string(100, ',') + "Frequency\n1,430\n";
    QCOMPARE(texts(lintPlan(header, Format::ChirpCsv, "f")), QStringList{"f:1:1: the header has more than 64 columns"});
}

void TestPlanFiles::planVersions()
{
    ChannelPlan plan;
    // The plan holds the position in the tone list, here 11, but version 2 files give it as 97.4
    // Hz, which needs no list to be understood.
    plan.txTone = Tone{false, 11};
    plan.rxTone = Tone{true, 86};
    plan.squelch = 2;
    Diagnostics none;
    const std::string json = writePlan(plan, Format::Json, none);
    QVERIFY2(json.find("\"version\": 2") != std::string::npos, json.c_str());
    QVERIFY2(json.find("\"tx_tone\": \"CTCSS 97.4\"") != std::string::npos, json.c_str());
    QVERIFY2(json.find("\"rx_tone\": \"DCS 031N\"") != std::string::npos, json.c_str());

    Diagnostics d;
    // The same plan as an older file spells it: "CTCSS 11" is the position here. It must read as
    // the same plan and without a warning.
    const std::string v1
        = "{\"format\": \"modcfg-plan\", \"version\": 1, \"tx_tone\": \"CTCSS 11\", \"rx_tone\": \"DCS "
          "031N\", \"squelch\": 2}";
    QVERIFY(read(v1, Format::Json, d) == plan);
    QVERIFY2(d.empty(), qPrintable(texts(d).join('\n')));
    // Version 1 refuses a value in hertz and also 39, one past the last position, instead of
    // guessing which way was meant.
    for (const char* tone : {"CTCSS 97.4", "CTCSS 39"})
        QCOMPARE(texts(lintPlan("{\"version\": 1, \"tx_tone\": \"" + std::string(tone) + "\"}", Format::Json, "f")),
                 QStringList{"f: tx_tone: '" + QString(tone)
                             + "': a version 1 plan gives CTCSS tones by list position 0..38 (\"CTCSS 11\"); "
                               "version 2 gives them in hertz"});
    // 38 is the last valid position.
    QVERIFY(texts(lintPlan("{\"version\": 1, \"tx_tone\": \"CTCSS 38\"}", Format::Json, "f")).isEmpty());
    // A later version may give old keys a new meaning, so it is refused even though this squelch
    // alone would be fine.
    QCOMPARE(texts(lintPlan("{\"version\": 3, \"squelch\": 1}", Format::Json, "f")),
             QStringList{"f: version: plan format version 3 is not supported (this program reads versions 1 and 2)"});
}

void TestPlanFiles::chirpPmr446()
{
    const std::string bytes = fixture("chirp-pmr446.csv"); // CR line ends, Locations 0..15, trailing commas
    QCOMPARE(formatForPath("pmr.csv", std::nullopt, bytes), Format::ChirpCsv);
    Diagnostics d;
    ChannelPlan plan = readPlan(bytes, Format::ChirpCsv, "p.csv", d);
    QVERIFY2(!hasErrors(d), qPrintable(texts(d).join('\n')));
    // 446.01875 lies halfway between two steps of 100 Hz and goes up. Location 0 does not shift
    // the rest: Location 1 is still the first channel.
    QCOMPARE(plan.rx[0], std::optional<std::string>("446.0188")); // 446.01875 MHz, Location 1
    QCOMPARE(plan.tx[14], std::optional<std::string>("446.1938"));
    // The last Location is 15, so channel 16 has no row and stays unset.
    QVERIFY(!plan.rx[15]);
    // The tone is set, to none. This differs from an unset tone, about which a plan says nothing.
    QCOMPARE(plan.txTone, std::optional(Tone{}));
    QCOMPARE(plan.bandwidth, std::optional(0));
    // Records that the bandwidth came from the Mode column, because fitToEdition may drop such a
    // value but not one that a plan names itself.
    QVERIFY(plan.bandwidthFromMode);
    // Three roundings are listed in full and the other 12 of the 15 rows are summed up, so that a
    // long list does not bury the other messages.
    QCOMPARE(texts(d),
             (QStringList{
                 "p.csv:2:1: warning: Location 0: the module has channels 1 to 16; row skipped",
                 "p.csv:3:3: warning: Name is not held by the module; not used (Location 1, 2, 3, 4, 5, 6, "
                 "7, 8, 9, 10, 11, 12, 13, 14, 15)",
                 "p.csv:3:9: warning: Location 1: Frequency 446.018750 MHz rounded to 446.0188 MHz (+50 Hz): "
                 "the module holds 100 Hz steps",
                 "p.csv:4:9: warning: Location 2: Frequency 446.031250 MHz rounded to 446.0313 MHz (+50 Hz): "
                 "the module holds 100 Hz steps",
                 "p.csv:5:9: warning: Location 3: Frequency 446.043750 MHz rounded to 446.0438 MHz (+50 Hz): "
                 "the module holds 100 Hz steps",
                 "p.csv:6:9: warning: and 12 more frequencies rounded to 100 Hz",
             }));

    // --strict refuses the rounding; --tones-from takes Location 0.
    ReadOptions options;
    // What was a warning before becomes an error under strict, with the reason added to the same
    // text.
    options.strict = true;
    d.clear();
    readPlan(bytes, Format::ChirpCsv, "p.csv", d, options);
    QVERIFY(hasErrors(d));
    QVERIFY2(texts(d).contains("p.csv:3:9: Location 1: Frequency 446.018750 MHz rounded to 446.0188 MHz (+50 Hz): the "
                               "module holds 100 Hz steps; refused under --strict"),
             qPrintable(texts(d).join('\n')));
    // Clears strict as well, which would otherwise refuse the roundings again.
    options = {};
    // Location 0 is no channel of the module, but its row can still be named as the source of the
    // tones.
    options.tonesFromRow = 0;
    d.clear();
    plan = readPlan(bytes, Format::ChirpCsv, "p.csv", d, options);
    QVERIFY2(!hasErrors(d), qPrintable(texts(d).join('\n')));
    QCOMPARE(plan.rxTone, std::optional(Tone{}));

    // Rounding goes both ways, never by more than 50 Hz.
    d.clear();
    // The transmit frequency is added up before rounding: 145.23749 + 0.60002 = 145.83751, which
    // loses 10 Hz, while the receive frequency gains 10 Hz.
    plan = read("Location,Frequency,Duplex,Offset\n1,145.23749,+,0.60002\n", Format::ChirpCsv, d);
    QCOMPARE(plan.rx[0], std::optional<std::string>("145.2375"));
    QCOMPARE(plan.tx[0], std::optional<std::string>("145.8375"));
    QCOMPARE(texts(d),
             (QStringList{"plan:2:3: warning: Location 1: Frequency 145.237490 MHz rounded to 145.2375 MHz "
                          "(+10 Hz): the module holds 100 Hz steps",
                          "plan:2:15: warning: Location 1: transmit frequency 145.837510 MHz rounded to "
                          "145.8375 MHz (-10 Hz): the module holds 100 Hz steps"}));
}

void TestPlanFiles::chirpRepeaterList()
{
    const std::string bytes = fixture("chirp-repeaters.csv");
    Diagnostics d;
    readPlan(bytes, Format::ChirpCsv, "r.csv", d);
    QVERIFY(hasErrors(d)); // the Cross row's tones differ from the others'
    // Searched for within the list, since the fixture brings many other messages that are checked
    // further down.
    QVERIFY2(
        texts(d).contains("r.csv:5:30: Location 4: tones (tx CTCSS 88.5, rx DCS 754N) differ from Location 1's (tx "
                          "CTCSS 88.5, rx CTCSS 88.5); the module holds one tone setting for all channels: name "
                          "the row to take them from (--tones-from N)"),
        qPrintable(texts(d).join('\n')));

    ReadOptions options;
    // Location 1 has 88.5 Hz both ways; with it chosen, the Cross row's different tones no longer
    // stop the plan.
    options.tonesFromRow = 1;
    d.clear();
    const ChannelPlan plan = readPlan(bytes, Format::ChirpCsv, "r.csv", d, options);
    QVERIFY2(!hasErrors(d), qPrintable(texts(d).join('\n')));
    ChannelPlan expected;
    // Channel number from 1, then receive and transmit. Locations 2 and 3 are missing below
    // because their Modes cause the rows to be skipped.
    const auto set = [&expected](int n, const char* rx, const char* tx) {
        expected.rx[n - 1] = rx;
        expected.tx[n - 1] = tx;
    };
    set(1, "145.6500", "145.0500"); // the later of the two rows of Location 1
    set(4, "433.0000", "433.0000");
    set(5, "146.5200", "146.5200"); // Duplex off: transmits on the receive frequency
    expected.txTone = expected.rxTone = Tone{false, 8};
    // Mode FM is 1, the 25 kHz setting.
    expected.bandwidth = 1;
    QVERIFY(plan == expected);
    const QStringList all = texts(d);
    // The lines are looked up one by one, and on a miss the output shows the line together with
    // the whole list.
    for (const char* line : {
             "r.csv:1:169: warning: column 'Distance' is not one of CHIRP's; ignored",
             "r.csv:3:64: warning: Location 2: Mode DV cannot be held by the module (FM or NFM); row skipped",
             "r.csv:4:65: warning: Location 3: Mode DMR cannot be held by the module (FM or NFM); row skipped",
             "r.csv:6:22: warning: Location 5: Duplex off (receive only): the module has no receive-only channel; it "
             "will transmit on the receive frequency",
             "r.csv:7:1: warning: Location 1 given again (first on line 2); the later row is used, as CHIRP does",
             "r.csv:9:1: warning: Location 20: the module has channels 1 to 16; row skipped",
             "r.csv:12:1: warning: and 5 more rows beyond channel 16",
         })
        QVERIFY2(all.contains(line), qPrintable(QString(line) + "\nnot in\n" + all.join('\n')));
    // Three rows out of range are named and one line sums up the other five, which makes four
    // messages for eight rows.
    QCOMPARE(all.filter("beyond").size() + all.filter("channels 1 to 16").size(), 4);

    // Tones from a Location beyond 16: its row is read for them.
    options.tonesFromRow = 25;
    d.clear();
    // Location 25 lends its tones without becoming a channel, so channel 16 stays unset.
    const ChannelPlan far = readPlan(bytes, Format::ChirpCsv, "r.csv", d, options);
    QVERIFY2(!hasErrors(d), qPrintable(texts(d).join('\n')));
    QCOMPARE(far.txTone, std::optional(Tone{false, 8}));
    QVERIFY(!far.rx[15]);
}

// Every row is skipped for its Mode with a warning, and the closing error keeps such a file from
// passing as valid.
void TestPlanFiles::chirpAllAm()
{
    Diagnostics d;
    readPlan(fixture("chirp-airband.csv"), Format::ChirpCsv, "a.csv", d);
    QCOMPARE(texts(d),
             (QStringList{
                 "a.csv:2:48: warning: Location 1: Mode AM cannot be held by the module (FM or NFM); row "
                 "skipped",
                 "a.csv:3:48: warning: Location 2: Mode AM cannot be held by the module (FM or NFM); row "
                 "skipped",
                 "a.csv:4:48: warning: Location 3: Mode AM cannot be held by the module (FM or NFM); row "
                 "skipped",
                 "a.csv:5:48: warning: Location 4: Mode AM cannot be held by the module (FM or NFM); row "
                 "skipped", // one more is not summarised
                 "a.csv: no row can be written to the module: it takes rows for Locations 1 to 16 with a "
                 "frequency and Mode FM or NFM (4 row(s) skipped)",
             }));
    // The row of empty cells is neither reported nor counted, so the closing message speaks of 2
    // skipped rows.
    const std::string beyond = "Location,Frequency\n17,430\n0,431\n,,\n";
    QCOMPARE(texts(lintPlan(beyond, Format::ChirpCsv, "b")),
             (QStringList{"b:2:1: warning: Location 17: the module has channels 1 to 16; row skipped",
                          "b:3:1: warning: Location 0: the module has channels 1 to 16; row skipped",
                          "b: no row can be written to the module: it takes rows for Locations 1 to 16 with a "
                          "frequency and Mode FM or NFM (2 row(s) skipped)"}));
}

// The Mode's bandwidth applies to a module with the setting; a standard one
// drops it with a warning, but a bandwidth a plan names itself is refused.
void TestPlanFiles::chirpBandwidthOnStandardModule()
{
    Diagnostics d;
    // Empty DtcsPolarity and DtcsCode cells are accepted without a message, as the row uses no DCS
    // tone.
    const ChannelPlan chirp = read("Location,Frequency,Mode,DtcsPolarity,DtcsCode\n1,430,NFM,,\n", Format::ChirpCsv, d);
    QVERIFY2(d.empty(), qPrintable(texts(d).join('\n')));
    QCOMPARE(chirp.bandwidth, std::optional(0));
    Diagnostics warnings;
    // Comparing with 0 also fails when the bandwidth is unset, so this shows that the value was
    // kept.
    QVERIFY(fitToEdition(chirp, Edition::Bandwidth, warnings).bandwidth == 0);
    QVERIFY(warnings.empty());
    const ChannelPlan fitted = fitToEdition(chirp, Edition::Standard, warnings);
    QVERIFY(!fitted.bandwidth);
    // Once the bandwidth is dropped, the plan passes the check it would otherwise fail.
    QVERIFY(checkPlan(fitted, Edition::Standard).empty());
    QCOMPARE(texts(warnings),
             QStringList{"bandwidth: warning: the CHIRP Mode (NFM) is not used: the module (standard "
                         "edition) has no bandwidth setting"});

    const ChannelPlan json = read("{\"bandwidth\": \"12.5k\"}", Format::Json, d);
    warnings.clear();
    // The plan named this bandwidth itself, so fitting leaves it in place, and checkPlan can then
    // refuse it on a standard module.
    QVERIFY(fitToEdition(json, Edition::Standard, warnings).bandwidth == 0);
    QVERIFY(hasErrors(checkPlan(json, Edition::Standard)));
}

// Only the channels a plan has become rows; no warning for the others.
void TestPlanFiles::convertOneChannelToChirp()
{
    // Channel 5 has no receive frequency, and a CHIRP row cannot be written with one side alone.
    // It is left out with a warning and the conversion still succeeds.
    const Conversion c = convertPlan(
        "{\"channels\": [{\"channel\": 3, \"tx\": \"430.1\", \"rx\": \"430.1\"}, "
        "{\"channel\": 5, \"tx\": \"431\"}], \"tx_tone\": \"CTCSS 88.5\", \"rx_tone\": \"none\"}",
        Format::Json, "in.json", Format::ChirpCsv);
    QVERIFY(c.ok);
    QCOMPARE(texts(c.diagnostics),
             (QStringList{"channel 5: warning: not written: a CHIRP row needs both a transmit and "
                          "a receive frequency",
                          "bandwidth: warning: the plan gives no bandwidth; the CHIRP rows say Mode FM, which CHIRP "
                          "reads as 25 kHz"}));
    const QStringList lines = QString::fromStdString(c.output).split("\r\n", Qt::SkipEmptyParts);
    // The header and the row of channel 3; the channels that the plan does not mention leave no
    // empty rows.
    QCOMPARE(lines.size(), 2);
    // The row keeps its channel number as Location. A transmit tone without a receive tone becomes
    // CHIRP's mode Tone, with 88.5 in rToneFreq.
    QVERIFY(lines[1].startsWith("3,,430.100000,,0.000000,Tone,88.5,"));
}

void TestPlanFiles::outputFormats_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("forced");
    QTest::addColumn<Format>("expected");
    // For output there is no content to judge by, so .csv always means CHIRP's format.
    QTest::newRow(".csv is CHIRP's") << "out.CSV"
                                     << "" << Format::ChirpCsv;
    // Our own table has to be asked for by name, as the path alone gives CHIRP's.
    QTest::newRow("our table by name") << "out.csv"
                                       << "csv" << Format::Csv;
    QTest::newRow(".json") << "out.json"
                           << "" << Format::Json;
    // Standard output has no extension to go by and gets JSON.
    QTest::newRow("standard output") << "-"
                                     << "" << Format::Json;
    QTest::newRow("chirp by name") << "-"
                                   << "chirp-csv" << Format::ChirpCsv;
}

void TestPlanFiles::outputFormats()
{
    QFETCH(QString, path);
    QFETCH(QString, forced);
    QFETCH(Format, expected);
    QCOMPARE(formatForOutput(path.toStdString(), formatFromName(forced.toStdString())), expected);
}

// A plan file of exactly the limit is read; one byte more is refused.
void TestPlanFiles::sizeLimitIsInclusive()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("plan.json");
    const QByteArray bytes = "{\"tx_tone\": \"none\"}\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    // Closing writes the buffered bytes out; readPlanFile opens the path anew and would otherwise
    // find a shorter file.
    file.close();
    const auto size = static_cast<std::size_t>(bytes.size());
    QCOMPARE(readPlanFile(path.toStdString(), size), bytes.toStdString());
    try {
        readPlanFile(path.toStdString(), size - 1);
        // Reached only if nothing was thrown, which would mean that the limit is not kept.
        QFAIL("a file one byte over the limit was read");
    } catch (const PlanSourceError& e) {
        // The kind matters too: a file that is too long counts as not being a plan.
        QVERIFY(e.kind() == PlanSourceError::Kind::NotAPlan);
    }
}

// A UTF-16 plan: every code point comes out as its UTF-8, at the edges of
// each length of sequence and across surrogate pairs, in either byte order.
// A lone or cut surrogate, or an odd number of bytes, refuses the file.
void TestPlanFiles::utf16Texts_data()
{
    QTest::addColumn<QString>("model"); // the module's model, as UTF-16 code units
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QByteArray>("tail"); // bytes after the text's last unit
    QTest::addColumn<bool>("readable");
    // Builds the text from bare code units, since the broken cases need surrogates without a
    // partner, which an ordinary string literal cannot hold.
    const auto units = [](std::initializer_list<char16_t> list) {
        QString text;
        for (const char16_t u : list)
            text += QChar(u);
        return text;
    };
    struct Row {
        const char* name;
        QString model;
        QByteArray tail;
        bool readable;
    };
    // The readable rows stand on both sides of each change in UTF-8 length, 1 to 2 bytes at
    // U+0080, 2 to 3 at U+0800 and 3 to 4 at U+10000, and on both sides of the surrogate range.
    // The others break a pair in each way.
    const Row rows[] = {
        {"U+007F U+0080", units({u'A', 0x7F, 0x80}), {}, true},
        {"U+07FF U+0800", units({0x7FF, 0x800}), {}, true},
        {"U+D7FF U+E000 U+FFFD", units({0xD7FF, 0xE000, 0xFFFD}), {}, true},
        {"U+10000", units({0xD800, 0xDC00}), {}, true},
        {"U+10FFFF", units({0xDBFF, 0xDFFF}), {}, true},
        {"U+1F600 between letters", units({u'a', 0xD83D, 0xDE00, u'b'}), {}, true},
        {"lone low U+DC00", units({u'a', 0xDC00, u'b'}), {}, false},
        {"lone low U+DFFF", units({0xDFFF}), {}, false},
        {"high before a letter", units({0xDBFF, u'b'}), {}, false},
        {"high before U+E000", units({0xD800, 0xE000}), {}, false},
        {"high before high", units({0xD800, 0xDBFF}), {}, false},
        {"odd number of bytes", units({u'a'}), QByteArray(1, ' '), false},
    };
    // 12 rows in two byte orders make 24 cases.
    for (const Row& row : rows) {
        QTest::addRow("%s, LE", row.name) << row.model << false << row.tail << row.readable;
        QTest::addRow("%s, BE", row.name) << row.model << true << row.tail << row.readable;
    }
}

void TestPlanFiles::utf16Texts()
{
    QFETCH(QString, model);
    QFETCH(bool, bigEndian);
    QFETCH(QByteArray, tail);
    QFETCH(bool, readable);
    // The squelch after the model shows that the text is still in step once the special characters
    // have passed.
    const QString text = QStringLiteral("{\"module\": {\"model\": \"") + model + QStringLiteral("\"}, \"squelch\": 3}");
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    // Goes unit by unit, not by character: 0xD83D becomes D8 3D in big-endian order and 3D D8 in
    // little-endian order, and its partner follows in the same way.
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    // Added after encoding, so that the single byte makes the length odd.
    bytes += tail;
    Diagnostics d;
    const ChannelPlan plan = read(bytes.toStdString(), Format::Json, d);
    // A broken file gives this one message and no JSON errors on top, as nothing of it is passed
    // on to be parsed.
    if (!readable) {
        QCOMPARE(texts(d),
                 QStringList{"plan: the file is not UTF-8: it begins as UTF-16 but is cut short or broken; "
                             "save it as UTF-8"});
        return;
    }
    QVERIFY2(d.empty(), qPrintable(texts(d).join('\n')));
    QVERIFY(plan.model);
    // Qt's own conversion serves as the reference for the bytes.
    QCOMPARE(QByteArray::fromStdString(*plan.model), model.toUtf8());
    // An unset squelch turns into -1 here and fails the comparison.
    QCOMPARE(plan.squelch.value_or(-1), 3);
}

// Without a byte order mark, NUL bytes are never read as text: a NUL in
// one of the first two bytes but not both is taken for UTF-16.
void TestPlanFiles::nulBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    const QString utf16 = QStringLiteral(
        "plan: the file is not UTF-8: it looks like UTF-16 without a byte order mark; save it as UTF-8");
    const QString nul = QStringLiteral("plan: the file is not UTF-8 text: it holds NUL bytes; save it as UTF-8");
    // The lengths are given because the NUL would end the literal. A brace followed by NUL is how
    // little-endian UTF-16 would begin, and NUL before the brace is the big-endian way.
    QTest::newRow("{ NUL") << QByteArray("{\0", 2) << utf16;
    QTest::newRow("NUL {") << QByteArray("\0{", 2) << utf16;
    // Two NULs at the start fit neither byte order for a plain character, so the general message
    // applies.
    QTest::newRow("NUL NUL") << QByteArray("\0\0{}", 4) << nul;
    QTest::newRow("NUL later") << QByteArray("{}\0\0", 4) << nul;
    // A single byte has no second one to compare with, so it is not taken for UTF-16.
    QTest::newRow("one NUL") << QByteArray("\0", 1) << nul;
}

// The message must stand alone; no JSON error about the same bytes may follow it.
void TestPlanFiles::nulBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    Diagnostics d;
    read(bytes.toStdString(), Format::Json, d);
    QCOMPARE(texts(d), QStringList{expected});
}

// A UTF-16 file saved empty is its byte order mark alone: an empty plan.
void TestPlanFiles::byteOrderMarkOnly()
{
    Diagnostics empty;
    read("", Format::Json, empty);
    // Makes sure there is a message to compare with; two empty lists would match without proving
    // anything.
    QVERIFY(!empty.empty());
    for (const char* mark : {"\xFF\xFE", "\xFE\xFF"}) {
        Diagnostics d;
        read(std::string(mark, 2), Format::Json, d);
        // Compares with whatever an empty file gives, so the wording of that message is not fixed
        // here.
        QCOMPARE(texts(d), texts(empty));
    }
}

// Nothing here shows a window, so this main does without a GUI application and the tests run
// without a display.
QTEST_GUILESS_MAIN(TestPlanFiles)
#include "tst_planfiles.moc"
