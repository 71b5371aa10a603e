// Plan files: JSON, our channel table and CHIRP's CSV; round trips, fixtures
// following each format's habits, and every lint message with its place.
#include "ChannelPlan.h"

#include <QtTest>

using namespace modcfg;
using namespace modcfg::plan;

namespace {

std::string fixture(const char* name)
{
    QFile file(QString(PLAN_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open fixture %s", name);
    return file.readAll().toStdString();
}

QStringList texts(const Diagnostics& diagnostics)
{
    QStringList lines;
    for (const auto& d : diagnostics)
        lines << QString::fromStdString(d.text());
    return lines;
}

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
    if (hasBandwidth(edition))
        p.bandwidth = 0;
    return p;
}

ChannelPlan channelsOnly(const ChannelPlan& p)
{
    ChannelPlan c;
    c.tx = p.tx;
    c.rx = p.rx;
    return c;
}

ChannelPlan read(const std::string& bytes, Format format, Diagnostics& d, ReadOptions options = {})
{
    return readPlan(bytes, format, "plan", d, options);
}

} // namespace

Q_DECLARE_METATYPE(modcfg::Edition)
Q_DECLARE_METATYPE(modcfg::plan::Format)

class TestPlanFiles : public QObject {
    Q_OBJECT

private slots:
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
};

void TestPlanFiles::roundTrips_data()
{
    QTest::addColumn<Edition>("edition");
    QTest::addColumn<QString>("txTone");
    QTest::addColumn<QString>("rxTone");
    const char* pairs[][2] = {
        {"CTCSS 0", "CTCSS 0"},   {"CTCSS 11", "CTCSS 11"}, {"CTCSS 1", "CTCSS 38"},  {"CTCSS 5", "CTCSS 0"},
        {"CTCSS 0", "CTCSS 7"},   {"DCS 023N", "DCS 023N"}, {"DCS 023I", "DCS 023N"}, {"DCS 023N", "DCS 023I"},
        {"DCS 023I", "DCS 023I"}, {"DCS 754N", "DCS 031I"}, {"DCS 754I", "DCS 031N"}, {"CTCSS 3", "DCS 131N"},
        {"DCS 131I", "CTCSS 3"},  {"DCS 023N", "CTCSS 0"},  {"CTCSS 0", "DCS 754I"},
    };
    for (const Edition e : {Edition::Standard, Edition::Bandwidth}) {
        for (const auto& p : pairs)
            QTest::addRow("%s %s / %s", editionName(e).c_str(), p[0], p[1]) << e << p[0] << p[1];
    }
}

void TestPlanFiles::roundTrips()
{
    QFETCH(Edition, edition);
    QFETCH(QString, txTone);
    QFETCH(QString, rxTone);
    const ChannelPlan plan = samplePlan(edition, txTone.toLatin1().constData(), rxTone.toLatin1().constData());
    ReadOptions options;
    options.edition = edition;

    Diagnostics d;
    QVERIFY(read(writePlan(plan, Format::Json, d), Format::Json, d) == plan);
    QVERIFY2(d.empty(), qPrintable(texts(d).join('\n')));

    const std::string csv = writePlan(plan, Format::Csv, d);
    QVERIFY(read(csv, Format::Csv, d) == channelsOnly(plan));
    QVERIFY(!hasErrors(d));

    d.clear();
    const std::string chirp = writePlan(plan, Format::ChirpCsv, d);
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
    QCOMPARE(lines.size(), 1 + kChannelCount + 1); // CRLF after the last row too
    QCOMPARE(lines[0], "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
                       "RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE");
    QCOMPARE(lines[1], "1,,430.125000,,0.000000,Cross,88.5,88.5,754,RN,023,DTCS->Tone,NFM,5.00,,,,,,,");
    QCOMPARE(lines[2].section(',', 2, 4), "438.725000,-,7.600000");
    QCOMPARE(lines[3].section(',', 2, 4), "145.600000,-,0.600000");
    QCOMPARE(lines[4].section(',', 2, 4), "145.500000,split,435.000000");
    QCOMPARE(lines[8].section(',', 2, 4), "80.000000,split,150.000100"); // just over 70 MHz
    QCOMPARE(lines[9].section(',', 2, 4), "80.000000,+,70.000000");
    // What CHIRP cannot carry is listed; a Cross mode other than Tone->Tone
    // needs columns CHIRP 20221106 does not read.
    QCOMPARE(texts(d), (QStringList{"rx_tone: warning: the tones need CHIRP's Cross mode DTCS->Tone (CrossMode and "
                                    "RxDtcsCode columns): CHIRP releases after 20221106 read them; CHIRP 20221106 "
                                    "(Debian 12's) and older read the rows as Tone->Tone",
                                    "edition: warning: not carried by chirp-csv (bw)",
                                    "module.model: warning: not carried by chirp-csv (RM16)",
                                    "module.version: warning: not carried by chirp-csv (2.10)",
                                    "squelch: warning: not carried by chirp-csv (3)"}));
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
    QCOMPARE(formatForPath("repeaters.csv", std::nullopt, bytes), Format::ChirpCsv);
    Diagnostics d;
    ReadOptions options;
    options.edition = edition;
    const ChannelPlan plan = readPlan(bytes, Format::ChirpCsv, "r.csv", d, options);

    ChannelPlan expected;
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
    if (edition == Edition::Bandwidth)
        expected.bandwidth = 0;
    else
        expectedTexts.insert(1, "r.csv:4:54: warning: Location 1: Mode NFM is not used: a standard module has no "
                                "bandwidth setting");
    QCOMPARE(texts(d), expectedTexts);
    QVERIFY(plan == expected);
}

void TestPlanFiles::spreadsheet()
{
    Diagnostics d;
    const ChannelPlan plan = read(fixture("spreadsheet.csv"), Format::Csv, d);
    QVERIFY2(d.empty(), qPrintable(texts(d).join('\n')));
    ChannelPlan expected;
    expected.tx[0] = "430.1250";
    expected.rx[0] = "440.5000";
    expected.tx[2] = "431.0000";
    expected.rx[2] = "439.9875";
    QVERIFY(plan == expected);
}

void TestPlanFiles::differentTones()
{
    const std::string bytes = "Location,Frequency,Tone,rToneFreq,cToneFreq\n"
                              "1,430.0,Tone,88.5,88.5\n"
                              "2,431.0,Tone,88.5,88.5\n"
                              "3,432.0,TSQL,88.5,100.0\n"
                              "4,433.0,,88.5,88.5\n";
    Diagnostics d;
    ChannelPlan plan = read(bytes, Format::ChirpCsv, d);
    QCOMPARE(texts(d), QStringList{"plan:4:9: Location 3: tones (tx CTCSS 100.0, rx CTCSS 100.0) differ from Location "
                                   "1's (tx CTCSS 88.5, rx none); the module holds one tone setting for all channels: "
                                   "name the row to take them from (--tones-from N)"});
    QVERIFY(!plan.txTone && !plan.rxTone);

    d.clear();
    ReadOptions options;
    options.tonesFromRow = 3;
    plan = read(bytes, Format::ChirpCsv, d, options);
    QCOMPARE(plan.txTone, std::optional(Tone{false, 12}));
    QCOMPARE(plan.rxTone, std::optional(Tone{false, 12}));
    QCOMPARE(plan.rx[3], std::optional<std::string>("433.0000"));
    QCOMPARE(texts(d), (QStringList{
                           "plan:2:9: warning: Location 1: tones (tx CTCSS 88.5, rx none) differ from Location 3's "
                           "(tx CTCSS 100.0, rx CTCSS 100.0); the tones of Location 3 are used",
                           "plan:3:9: warning: Location 2: tones (tx CTCSS 88.5, rx none) differ from Location 3's "
                           "(tx CTCSS 100.0, rx CTCSS 100.0); the tones of Location 3 are used",
                           "plan:5:9: warning: Location 4: tones (tx none, rx none) differ from Location 3's (tx "
                           "CTCSS 100.0, rx CTCSS 100.0); the tones of Location 3 are used",
                       }));

    d.clear();
    options.tonesFromRow = 9;
    read(bytes, Format::ChirpCsv, d, options);
    QCOMPARE(texts(d), QStringList{"plan: --tones-from 9: the file has no row with that Location"});
}

void TestPlanFiles::differentModes()
{
    const std::string bytes = "Location,Frequency,Mode\n1,430.0,FM\n2,431.0,NFM\n";
    Diagnostics d;
    ReadOptions options;
    options.edition = Edition::Bandwidth;
    ChannelPlan plan = read(bytes, Format::ChirpCsv, d, options);
    QCOMPARE(texts(d), QStringList{"plan:3:9: Location 2: Mode NFM differs from Location 1's FM; the module holds one "
                                   "bandwidth for all channels: name the row to take it from (--tones-from N)"});
    d.clear();
    options.tonesFromRow = 2;
    plan = read(bytes, Format::ChirpCsv, d, options);
    QCOMPARE(plan.bandwidth, std::optional(0));
    QCOMPARE(texts(d), QStringList{"plan:2:9: warning: Location 1: Mode FM differs from Location 2's NFM; the Mode of "
                                   "Location 2 is used"});
}

void TestPlanFiles::lintMessages_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("expected");

    const auto csv = Format::Csv;
    QTest::newRow("csv frequency") << csv << "Channel,TX MHz,RX MHz\r\n1,430.125,440.12345\r\n"
                                   << QStringList{"f:2:11: '440.12345' is not a frequency the module holds (0 to "
                                                  "999.9999 MHz, at most four decimals)"};
    QTest::newRow("csv channel 17") << csv << "Channel,TX MHz,RX MHz\n\n 17 ,430,430\n"
                                    << QStringList{"f:3:2: '17' is not a channel (1..16)"};
    QTest::newRow("csv channel twice") << csv << "Channel,TX MHz\n1,430\n1,431\n"
                                       << QStringList{"f:3:1: channel 1 appears again (first on line 2)"};
    QTest::newRow("csv quote inside") << csv << "Channel,TX MHz\n1,43\"0\n"
                                      << QStringList{"f:2:5: misplaced quote: a quoted field must be quoted whole"};
    QTest::newRow("csv quote not closed") << csv << "Channel,TX MHz\n1,\"430\n2,431\n"
                                          << QStringList{"f:2:3: quoted field not closed"};
    QTest::newRow("csv no channel column") << csv << "Kanal,TX MHz\n1,430\n"
                                           << QStringList{"f:1:1: warning: column 'Kanal' is not part of a channel "
                                                          "table; ignored",
                                                          "f:1:1: the header has no Channel column (Channel,TX MHz,RX "
                                                          "MHz)"};
    QTest::newRow("csv extra cell") << csv << "Channel,TX MHz\n1,430,x\n"
                                    << QStringList{"f:2:7: a cell past the last column of the header"};
    QTest::newRow("csv multibyte column") << csv << "Channel,TX MHz,RX MHz\n\"é\",430,430\n"
                                          << QStringList{"f:2:1: 'é' is not a channel (1..16)"};

    const auto json = Format::Json;
    QTest::newRow("json syntax") << json << "{\n  \"squelch\": 2\n  \"tx_tone\": \"CTCSS 1\"\n}"
                                 << QStringList{"f:3:4: unterminated object"};
    QTest::newRow("json not an object") << json << "[1]" << QStringList{"f:1:1: a channel plan is a JSON object"};
    QTest::newRow("json wrong types") << json
                                      << "{\"squelch\": \"2\", \"channels\": [{\"channel\": 1, \"tx\": 430.125}], "
                                         "\"module\": []}"
                                      << QStringList{"f: module: expected an object, found an array",
                                                     "f: channels[0].tx: expected a string, found a number",
                                                     "f: squelch: expected a whole number, found a string"};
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
    QTest::newRow("chirp tone not in table") << chirp << "Location,Frequency,Tone,rToneFreq\n1,430,Tone,69.3\n"
                                             << QStringList{"f:2:12: Location 1: rToneFreq 69.3 is not one of the "
                                                            "module's 38 CTCSS tones; nearest: 67.0 or 71.9 Hz"};
    QTest::newRow("chirp DCS not held") << chirp << "Location,Frequency,Tone,DtcsCode,DtcsPolarity\n1,430,DTCS,017,RN\n"
                                        << QStringList{"f:2:12: Location 1: DtcsCode 017 is not one of the module's "
                                                       "DCS codes; nearest: 023N"};
    QTest::newRow("chirp duplex off") << chirp << "Location,Frequency,Duplex\n1,430,off\n"
                                      << QStringList{"f:2:7: warning: Location 1: Duplex off (receive only): the module "
                                                     "has no receive-only channel; it will transmit on the receive "
                                                     "frequency"};
    const QString noRow = "f: no row can be written to the module: it takes rows for Locations 1 to 16 with a frequency "
                          "and Mode FM or NFM (%1 row(s) skipped)";
    QTest::newRow("chirp mode AM") << chirp << "Location,Frequency,Mode\n1,118.1,AM\n"
                                   << QStringList{"f:2:9: warning: Location 1: Mode AM cannot be held by the module (FM "
                                                  "or NFM); row skipped",
                                                  noRow.arg(1)};
    QTest::newRow("chirp reverse squelch") << chirp << "Location,Frequency,Tone\n1,430,TSQL-R\n"
                                           << QStringList{"f:2:7: Location 1: tone mode 'TSQL-R' cannot be held by the "
                                                          "module (it holds Tone, TSQL, DTCS and Cross)"};
    QTest::newRow("chirp bad frequency") << chirp << "Location,Frequency\n1,430.1234567\n"
                                         << QStringList{"f:2:3: warning: Location 1: '430.1234567' is not a frequency "
                                                        "in MHz; row skipped",
                                                        noRow.arg(1)};
    QTest::newRow("chirp no location column") << chirp << "Frequency\n430\n"
                                              << QStringList{"f:1:1: the header has no Location column"};
    QTest::newRow("chirp location twice") << chirp << "# x\nLocation,Frequency\n1,430\n1,431\n"
                                          << QStringList{"f:4:1: warning: Location 1 given again (first on line 3); the "
                                                         "later row is used, as CHIRP does"};
}

void TestPlanFiles::lintMessages()
{
    QFETCH(Format, format);
    QFETCH(QString, content);
    QFETCH(QStringList, expected);
    QCOMPARE(texts(lintPlan(content.toStdString(), format, "f")), expected);
}

void TestPlanFiles::lintAgainstModule()
{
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
    QTest::newRow("json") << "a.JSON" << "" << Format::Json;
    QTest::newRow("our csv") << "a.csv" << "Channel,TX MHz,RX MHz\r\n" << Format::Csv;
    QTest::newRow("chirp csv") << "a.csv" << "\xEF\xBB\xBF# c\nLocation,Name,Frequency\n" << Format::ChirpCsv;
    QTest::newRow("no extension, chirp") << "plan" << "Location,Frequency\n" << Format::ChirpCsv;
    QTest::newRow("no extension, json") << "dir.d/plan" << " {}" << Format::Json;
}

void TestPlanFiles::formats()
{
    QFETCH(QString, path);
    QFETCH(QString, content);
    QFETCH(Format, expected);
    QCOMPARE(formatForPath(path.toStdString(), std::nullopt, content.toStdString()), expected);
    QCOMPARE(formatForPath(path.toStdString(), Format::Csv, content.toStdString()), Format::Csv);
    QCOMPARE(formatFromName(formatName(expected)), std::optional(expected));
}

void TestPlanFiles::convertListsWhatIsNotCarried()
{
    const ChannelPlan plan = samplePlan(Edition::Bandwidth, "CTCSS 1", "CTCSS 2");
    Diagnostics ignored;
    const Conversion toCsv = convertPlan(writePlan(plan, Format::Json, ignored), Format::Json, "in.json", Format::Csv);
    QVERIFY(toCsv.ok);
    QCOMPARE(texts(toCsv.diagnostics), (QStringList{"edition: warning: not carried by csv (bw)",
                                                    "module.model: warning: not carried by csv (RM16)",
                                                    "module.version: warning: not carried by csv (2.10)",
                                                    "tx_tone: warning: not carried by csv (CTCSS 67.0)",
                                                    "rx_tone: warning: not carried by csv (CTCSS 71.9)",
                                                    "squelch: warning: not carried by csv (3)",
                                                    "bandwidth: warning: not carried by csv (12.5k)"}));
    QVERIFY(QString::fromStdString(toCsv.output).startsWith("Channel,TX MHz,RX MHz\r\n1,430.1250,430.1250\r\n"));

    const Conversion broken = convertPlan("{\"squelch\": 9}", Format::Json, "in.json", Format::Csv);
    QVERIFY(!broken.ok);
    QVERIFY(broken.output.empty());
    QCOMPARE(texts(broken.diagnostics), QStringList{"in.json: squelch: 9 is outside 0..8"});
}

QTEST_GUILESS_MAIN(TestPlanFiles)
#include "tst_planfiles.moc"
