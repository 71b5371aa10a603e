// What each port stands for, in a made-up system: a port directory, the
// serial ports present and a by-id folder, all of the test's own.
#include "PortDevices.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Each row describes a whole small system as text, and describes() builds it from symlinks in a
// temporary folder before asking for the ports' descriptions.
class TestPortDevices : public QObject {
    Q_OBJECT

private slots:
    void describes_data()
    {
        QTest::addColumn<QString>("entries");   // port directory: "COMn>target" separated by ';'
        QTest::addColumn<QString>("present");   // present ports under /dev, separated by ';'
        QTest::addColumn<QString>("byId");      // by-id folder: "name>target" separated by ';'
        QTest::addColumn<QStringList>("texts"); // for ports 1..3; "@" stands for the port directory

        // Ports are numbered in the order of the present list: null is port 1, zero is port 2, and
        // port 3 has nothing, which gives an empty text.
        QTest::newRow("present, by-id name")
            << ""
            << "null;zero"
            << "usb-Maker_Adapter_A1-if00-port0>/dev/zero"
            << QStringList{"/dev/null", "/dev/zero (usb-Maker_Adapter_A1-if00-port0)", ""};
        // The entry replaces only the port of its own number. /dev/zero, second in the list, is
        // not pushed on to port 3.
        QTest::newRow("entry takes the port's place") << "COM2>/dev/full"
                                                      << "null;zero"
                                                      << "" << QStringList{"/dev/null", "/dev/full, via @/COM2", ""};
        // The text names the device at the end of the links with its by-id name, then the entry
        // that led there. No present port is needed.
        QTest::newRow("entry through a by-id link")
            << "COM1>@/id/usb-Maker_Adapter_A1-if00-port0"
            << ""
            << "usb-Maker_Adapter_A1-if00-port0>/dev/zero"
            << QStringList{"/dev/zero (usb-Maker_Adapter_A1-if00-port0), via @/COM1", "", ""};
        QTest::newRow("entry leading to a network serial server")
            << "COM3>rfc2217://bench2:4001"
            << "null"
            << "" << QStringList{"/dev/null", "", "rfc2217://bench2:4001, via @/COM3"};
        // A broken entry does not fall back to /dev/null, the first present port.
        QTest::newRow("entry leading nowhere hides the present port") << "COM1>/dev/no-such-device"
                                                                      << "null"
                                                                      << "" << QStringList{"", "", ""};
    }
    void describes()
    {
        QFETCH(QString, entries);
        QFETCH(QString, present);
        QFETCH(QString, byId);
        QFETCH(QStringList, texts);
        QTemporaryDir root;
        // Takes its text by value because replace() changes it in place. The same substitution
        // serves link targets and expected texts.
        const auto inRoot = [&](QString text) {
            return text.replace(QLatin1Char('@'), root.filePath(QStringLiteral("modcfg")));
        };
        QVERIFY(root.isValid());
        const std::string portDir = root.filePath(QStringLiteral("modcfg")).toStdString();
        // The by-id folder lies inside the port directory, so create_directories() below makes
        // both, and the port directory also holds a name that is not a COM entry.
        const std::string idDir = root.filePath(QStringLiteral("modcfg/id")).toStdString();
        fs::create_directories(idDir);
        // Replaces whatever mode the umask left with 0700, so that no group or other write
        // permission can affect how the entries are treated.
        fs::permissions(portDir, fs::perms::owner_all);
        const auto links = [&](const QString& linkList, const std::string& dir) {
            for (const QString& link : linkList.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const QStringList parts = link.split(QLatin1Char('>'));
                // The target need not exist, which the rows with an address or a missing device
                // rely on. A failure throws and so fails the test.
                fs::create_symlink(inRoot(parts[1]).toStdString(), dir + "/" + parts[0].toStdString());
            }
        };
        links(entries, portDir);
        links(byId, idDir);
        std::vector<std::string> presentPorts;
        for (const QString& name : present.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            presentPorts.push_back(name.toStdString());

        const std::vector<std::string> got = modcfg::portnames::describePortDevices(3, portDir, presentPorts, idDir);
        // Every port asked for has an element, even one without a device. Checking the size first
        // keeps the indexing below in bounds, where element i is port i + 1.
        QCOMPARE(got.size(), std::size_t(3));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(QString::fromStdString(got[std::size_t(i)]), inRoot(texts[i]));
    }
};

QTEST_GUILESS_MAIN(TestPortDevices)
#include "tst_portdevices.moc"
