// The format table: every row named once and found by its name, its
// extensions and its content; every format reads back what it writes; the
// tone texts of every format read alike.
#include "ChannelPlan.h"
#include "ShownTone.h"

#include <QtTest>

#include <set>

using namespace modcfg;
using namespace modcfg::plan;

namespace {

ChannelPlan channelsPlan()
{
    ChannelPlan p;
    p.tx[0] = "430.1250";
    p.rx[0] = "430.1250";
    p.tx[1] = "145.0000";
    p.rx[1] = "145.6000";
    p.tx[15] = "446.0063";
    p.rx[15] = "446.0063";
    // The flag false means CTCSS and the number is a position in the tone list, where 0 stands for
    // no tone.
    p.txTone = Tone{false, 1};
    p.rxTone = Tone{false, 1};
    return p;
}

// The names come joined by single blanks in the order given, which lets writtenOrder check an
// order by comparing the start of one string.
QString names(const std::vector<Format>& formats)
{
    QStringList list;
    for (const Format& f : formats)
        list << QString::fromStdString(f.name());
    return list.join(QLatin1Char(' '));
}

// Keeps the messages of severity Error and drops the others, so a reader may remark on a plan
// without failing the tests that ask for an empty list here.
QStringList errors(const Diagnostics& diagnostics)
{
    QStringList lines;
    for (const Diagnostic& d : diagnostics) {
        if (d.severity == Diagnostic::Severity::Error)
            lines << QString::fromStdString(d.text());
    }
    return lines;
}

} // namespace

class TestPlanFormats : public QObject {
    Q_OBJECT

private slots:
    void tableRows()
    {
        const std::vector<Format>& formats = allFormats();
        // A lower bound, not an exact count: the three formats named below must exist, and a
        // further row in the table needs no change here.
        QVERIFY(formats.size() >= 3);
        // The first row is also what a default-constructed Format gives and what formatForOutput
        // falls back to, so moving another row to the front changes all three.
        QVERIFY(formats.front() == Format::Json);
        QVERIFY(Format() == Format::Json);
        QCOMPARE(formatName(Format::Json), std::string("json"));
        QCOMPARE(formatName(Format::Csv), std::string("csv"));
        QCOMPARE(formatName(Format::ChirpCsv), std::string("chirp-csv"));
        std::set<std::string> seen;
        std::vector<std::string> expectedNames;
        for (const Format& format : formats) {
            const std::string name = format.name();
            // The insert reports false in its second member when the name was there already, so a
            // duplicate fails as an empty name does. The name is also the failure message.
            QVERIFY2(!name.empty() && seen.insert(name).second, name.c_str());
            // The lookup gives an optional; an empty one compares unequal to the format, so a name
            // that isn't found fails here without being dereferenced.
            QVERIFY2(formatFromName(name) == format, name.c_str());
            QVERIFY2(!format.title().empty(), name.c_str());
            QVERIFY2(!format.extensions().empty(), name.c_str());
            // Extensions are held without a dot and in lower case. The other tests rely on it when
            // they build paths such as "plan." + extension.
            for (const std::string& extension : format.extensions())
                QVERIFY2(!extension.empty() && extension.find('.') == std::string::npos
                             && QString::fromStdString(extension) == QString::fromStdString(extension).toLower(),
                         name.c_str());
            expectedNames.push_back(name);
        }
        // The order counts too: the names must come in the order of the rows.
        QCOMPARE(formatNames(), expectedNames);
        QVERIFY(!formatFromName("yml-or-anything-else"));
        QVERIFY(!formatFromName(""));
    }

    // Those a file's extension writes first, then those written only when named.
    void writtenOrder()
    {
        const std::vector<Format> written = writtenFormats();
        QCOMPARE(written.size(), allFormats().size());
        // The 14 characters are exactly "json chirp-csv": 4, a blank and 9. What follows these two
        // is left to the loop below.
        QCOMPARE(names(written).left(14), QStringLiteral("json chirp-csv"));
        bool named = false;
        for (const Format& format : written) {
            // Once a format that no extension writes is met, the flag stays set. Formats with
            // true, true, false pass; true, false, true fails at the third, where the flag and the
            // format's answer are both true.
            named = named || !format.writtenByExtension();
            QVERIFY2(format.writtenByExtension() != named, format.name().c_str());
        }
    }

    // Each format's own output is taken for it by its extension and, with
    // none, by its content alone; and it reads back with its channels.
    void ownOutputFound_data()
    {
        QTest::addColumn<QString>("name");
        // One row for each format in the table, so a new format is tested without an edit here.
        for (const Format& format : allFormats())
            QTest::newRow(format.name().c_str()) << QString::fromStdString(format.name());
    }
    void ownOutputFound()
    {
        QFETCH(QString, name);
        // Dereferenced unchecked because each name was taken from allFormats, and tableRows checks
        // that such names are found.
        const Format format = *formatFromName(name.toStdString());
        const ChannelPlan plan = channelsPlan();
        Diagnostics d;
        const std::string bytes = writePlan(plan, format, d);
        QVERIFY(!bytes.empty());
        // The directory has a dot of its own, so the path holds one even where the file has no
        // extension, as in the check after this loop.
        for (const std::string& extension : format.extensions())
            QCOMPARE(formatName(formatForPath("dir.d/plan." + extension, std::nullopt, bytes)), format.name());
        QCOMPARE(formatName(formatForPath("dir.d/plan", std::nullopt, bytes)), format.name());
        // Forgets what writing reported, so that the errors judged below come from reading alone.
        d.clear();
        const ChannelPlan back = readPlan(bytes, format, "plan", d);
        QVERIFY2(errors(d).isEmpty(), qPrintable(errors(d).join('\n')));
        // The channels are compared and nothing else; the tones set by channelsPlan take part in
        // the writing but are not checked here.
        QVERIFY(back.tx == plan.tx);
        QVERIFY(back.rx == plan.rx);
    }

    // Among the formats of the file's extension (all when none has it) the
    // content's surest; the earlier row when two are as sure.
    void detection_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        // Both csv and chirp-csv claim .csv. With no content to tell them apart the expected
        // answer is csv.
        QTest::newRow(".csv, nothing known") << "a.csv" << QByteArray() << "csv";
        // JSON is no candidate for a .csv file, so even content that is plainly a JSON object
        // cannot win.
        QTest::newRow(".csv, a JSON object") << "a.csv" << QByteArray("{\"squelch\": 1}") << "csv";
        // The same bytes as in the next row, with another result: under .csv the CHIRP columns
        // decide, while without an extension JSON competes too and its opening brace prevails.
        QTest::newRow(".csv, CHIRP's columns after a brace")
            << "a.csv" << QByteArray("{x,Location,Frequency\n") << "chirp-csv";
        QTest::newRow("no extension, brace and CHIRP's columns")
            << "plan" << QByteArray("{x,Location,Frequency\n") << "json";
        QTest::newRow("no extension, nothing known") << "plan" << QByteArray() << "json";
        QTest::newRow("no extension, blanks") << "plan" << QByteArray(" \r\n\t") << "json";
        // The three bytes EF BB BF are the UTF-8 byte order mark. It and the blank after it must
        // be passed over before the brace is looked for.
        QTest::newRow("no extension, marked JSON") << "plan" << QByteArray("\xEF\xBB\xBF {}") << "json";
        QTest::newRow("no extension, our table") << "plan" << QByteArray("Channel,TX MHz\n") << "csv";
        QTest::newRow("no extension, marked CHIRP")
            << "plan" << QByteArray("\xEF\xBB\xBFLocation,Frequency\n") << "chirp-csv";
        // CHIRP's format needs both Location and Frequency in the header. This row and the next
        // give one of them each, and both fall to csv.
        QTest::newRow("no extension, CHIRP's frequency alone") << "plan" << QByteArray("Channel,Frequency\n") << "csv";
        QTest::newRow(".csv, CHIRP's location alone") << "a.csv" << QByteArray("Location,Name\n") << "csv";
        // The extension is matched without regard to case, and having picked JSON it leaves
        // CHIRP's columns no say.
        QTest::newRow(".JSON with CHIRP's columns") << "a.JSON" << QByteArray("Location,Frequency\n") << "json";
        // No format has .txt, so the file is treated as if it had no extension and its content
        // decides among all formats.
        QTest::newRow("another extension") << "a.txt" << QByteArray("Location,Frequency\n") << "chirp-csv";
        // The byte FF cannot occur in UTF-8. Detection must still give an answer, leaving any
        // complaint about the encoding to others.
        QTest::newRow("not UTF-8") << "plan" << QByteArray("Channel,TX \xFF\n") << "csv";
    }
    void detection()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        // The nullopt says that no format was named by the user, which leaves path and content to
        // decide.
        QCOMPARE(
            QString::fromStdString(formatName(formatForPath(path.toStdString(), std::nullopt, content.toStdString()))),
            expected);
    }

    // A file named with an extension is written in the one format that
    // extension writes; with another name, in the first row's.
    void outputByExtension()
    {
        // Several formats may read one extension, as two do with .csv, but just one may write it.
        // A second insert of the same extension returns false and fails the test.
        std::set<std::string> writtenExtensions;
        for (const Format& format : allFormats()) {
            if (!format.writtenByExtension())
                continue;
            for (const std::string& extension : format.extensions()) {
                QVERIFY2(writtenExtensions.insert(extension).second, extension.c_str());
                QCOMPARE(formatName(formatForOutput("out." + extension, std::nullopt)), format.name());
            }
        }
        QVERIFY(formatForOutput("out", std::nullopt) == allFormats().front());
        QVERIFY(formatForOutput("out.unknown", std::nullopt) == allFormats().front());
        // A format named outright beats the extension: csv asked for with "out.json" stays csv.
        for (const Format& format : allFormats())
            QVERIFY(formatForOutput("out.json", format) == format);
    }

    // A tone given as a plan's text and as CHIRP's cells is the same tone,
    // for every tone of the module.
    void tonesReadAlike()
    {
        // Starts at 1 because position 0 is no tone and has no frequency to write.
        for (int position = 1; position <= 38; ++position) {
            const std::string hertz = ctcssHertzText(position);
            Diagnostics d;
            const ChannelPlan json = readPlan("{\"tx_tone\": \"CTCSS " + hertz + "\"}", Format::Json, "j", d);
            // In CHIRP's table the Tone mode means a transmit tone alone, taken from rToneFreq, so
            // the result is looked for in txTone.
            const ChannelPlan chirp = readPlan("Location,Frequency,Tone,rToneFreq\n1,430,Tone," + hertz + "\n",
                                               Format::ChirpCsv, "c", d);
            QVERIFY2(errors(d).isEmpty(), qPrintable(errors(d).join('\n')));
            QVERIFY2(json.txTone == Tone({false, position}), hertz.c_str());
            QVERIFY2(chirp.txTone == Tone({false, position}), hertz.c_str());
        }
        for (std::size_t position = 0; position < dcsItems().size(); ++position) {
            const std::string item = dcsItems()[position];
            // An item is three digits and a letter, such as 023I. CHIRP's polarity has two
            // letters, transmit first, with R for inverted: 023I becomes RN, 031N becomes NN. The
            // second letter stays N, so a reader that took the wrong one would fail on the
            // inverted codes.
            const std::string polarity = item.substr(3) == "I" ? "RN" : "NN";
            Diagnostics d;
            const ChannelPlan json = readPlan("{\"tx_tone\": \"DCS " + item + "\"}", Format::Json, "j", d);
            // The cross mode "DTCS->" has a DCS code before the arrow and nothing after it: a code
            // is sent and none is expected on receive. Item 023I gives the row
            // 1,430,Cross,DTCS->,023,RN.
            const ChannelPlan chirp = readPlan("Location,Frequency,Tone,CrossMode,DtcsCode,DtcsPolarity\n1,430,Cross,"
                                               "DTCS->,"
                                                   + item.substr(0, 3) + "," + polarity + "\n",
                                               Format::ChirpCsv, "c", d);
            QVERIFY2(errors(d).isEmpty(), qPrintable(errors(d).join('\n')));
            const Tone expected{true, static_cast<int>(position)};
            QVERIFY2(json.txTone == expected, item.c_str());
            QVERIFY2(chirp.txTone == expected, item.c_str());
        }
    }

    // What neither reads: the same nearest tones named by both. A tone within
    // 0.05 Hz of one of the 38 is still not that one.
    void nearestNamedAlike_data()
    {
        QTest::addColumn<QString>("json");
        // Holds the rest of the header after "Location,Frequency," and then the whole data row, so
        // its column count must fit the two columns the test puts in front.
        QTest::addColumn<QString>("chirp");
        QTest::addColumn<QString>("nearest");
        QTest::newRow("between two") << "CTCSS 97"
                                     << "Tone,rToneFreq\n1,430,Tone,97"
                                     << "nearest: 94.8 or 97.4 Hz";
        // 97.45 lies 0.05 Hz from 97.4, near enough to name that tone alone but not to be read as
        // it.
        QTest::newRow("hundredths off one") << "CTCSS 97.45"
                                            << "Tone,rToneFreq\n1,430,Tone,97.45"
                                            << "nearest: 97.4 Hz";
        QTest::newRow("no such DCS code") << "DCS 024I"
                                          << "Tone,DtcsCode,DtcsPolarity\n1,430,DTCS,024,RR"
                                          << "nearest: 023I or 025I";
        // An empty last column means the message must not offer a nearest code at all.
        QTest::newRow("four digits: no nearest code") << "DCS 1000N"
                                                      << "Tone,DtcsCode,DtcsPolarity\n1,430,DTCS,1000,NN"
                                                      << "";
    }
    void nearestNamedAlike()
    {
        QFETCH(QString, json);
        QFETCH(QString, chirp);
        QFETCH(QString, nearest);
        Diagnostics fromJson, fromChirp;
        readPlan("{\"tx_tone\": \"" + json.toStdString() + "\"}", Format::Json, "j", fromJson);
        readPlan("Location,Frequency," + chirp.toStdString() + "\n", Format::ChirpCsv, "c", fromChirp);
        // Both messages go through the same checks. The one for emptiness matters most where no
        // nearest tone is expected, since an empty text would pass the second check.
        for (const QString& found : {errors(fromJson).join('\n'), errors(fromChirp).join('\n')}) {
            QVERIFY(!found.isEmpty());
            QVERIFY2(nearest.isEmpty() ? !found.contains("nearest") : found.contains(nearest), qPrintable(found));
        }
    }

    // The channel table's short forms and the plans' own, through the plans' reading.
    void shownTones_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tone"); // as plans write it, or the problem
        QTest::newRow("hertz") << " 97.4 Hz"
                               << "CTCSS 97.4";
        // A bare number is accepted in the channel table, though parseToneText refuses "88.5"
        // without its CTCSS prefix.
        QTest::newRow("bare hertz") << "97.4"
                                    << "CTCSS 97.4";
        QTest::newRow("plan's CTCSS") << "ctcss 88.5"
                                      << "CTCSS 88.5";
        QTest::newRow("bare DCS, lower case") << "023n"
                                              << "DCS 023N";
        QTest::newRow("CHIRP's R") << "023R"
                                   << "DCS 023I";
        QTest::newRow("plan's DCS") << "DCS 754I"
                                    << "DCS 754I";
        QTest::newRow("none") << "None"
                              << "none";
        QTest::newRow("off") << "off"
                             << "none";
        QTest::newRow("no such code") << "024N"
                                      << "024 is not one of the module's DCS codes; nearest: 023N or 025N";
        QTest::newRow("between tones") << "97 Hz"
                                       << "97 Hz is not one of the module's 38 CTCSS tones; nearest: 94.8 or 97.4 Hz";
    }
    void shownTones()
    {
        QFETCH(QString, text);
        QFETCH(QString, tone);
        std::string problem;
        const auto read = parseShownToneText(text.toStdString(), &problem);
        // One column serves both outcomes: a text that was read is compared as plans write it, a
        // refused one by its problem. A refusal where a tone is expected therefore shows its
        // reason in the failure.
        QCOMPARE(QString::fromStdString(read ? toneText(*read) : problem), tone);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestPlanFormats)
#include "tst_planformats.moc"
