#include "PortNames.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using portnames::orderPresentPorts;
using Names = std::vector<std::string>;
Q_DECLARE_METATYPE(Names)

namespace {

void touch(const std::string& path, const std::string& content = {})
{
    std::ofstream(path) << content;
}

} // namespace

class TestPortNames : public QObject {
    Q_OBJECT

private slots:
    void entryName()
    {
        QCOMPARE(portnames::portEntryName(1), std::string("COM1"));
        QCOMPARE(portnames::portEntryName(30), std::string("COM30"));
    }

    void windowsDevicePath()
    {
        QCOMPARE(portnames::windowsDevicePath(1), std::string("\\\\.\\COM1"));
        QCOMPARE(portnames::windowsDevicePath(30), std::string("\\\\.\\COM30"));
        QCOMPARE(portnames::windowsDevicePath(0), std::string());
    }

    void portDirectory_data()
    {
        QTest::addColumn<QByteArray>("xdg");
        QTest::addColumn<bool>("xdgSet");
        QTest::addColumn<unsigned>("uid");
        QTest::addColumn<QString>("expected");
        QTest::newRow("runtime dir") << QByteArray("/run/user/1000") << true << 1000u << "/run/user/1000/modcfg";
        QTest::newRow("unset") << QByteArray() << false << 1000u << "/tmp/modcfg-1000";
        QTest::newRow("empty") << QByteArray("") << true << 0u << "/tmp/modcfg-0";
    }
    void portDirectory()
    {
        QFETCH(QByteArray, xdg);
        QFETCH(bool, xdgSet);
        QFETCH(unsigned, uid);
        QFETCH(QString, expected);
        const std::string dir = portnames::portDirectoryFor(xdgSet ? xdg.constData() : nullptr, uid);
        QCOMPARE(QString::fromStdString(dir), expected);
    }

    void orderPresentPorts_data()
    {
        QTest::addColumn<Names>("present");
        QTest::addColumn<Names>("ordered");
        QTest::newRow("groups") << Names{"ttyS0", "ttyACM0", "ttyUSB0"} << Names{"ttyUSB0", "ttyACM0", "ttyS0"};
        QTest::newRow("numeric, not text order")
            << Names{"ttyUSB10", "ttyUSB2", "ttyUSB1"} << Names{"ttyUSB1", "ttyUSB2", "ttyUSB10"};
        QTest::newRow("others by name then number")
            << Names{"ttyS10", "ttyAMA0", "ttyS9", "ttyACM3", "ttyACM1"}
            << Names{"ttyACM1", "ttyACM3", "ttyAMA0", "ttyS9", "ttyS10"};
        QTest::newRow("leading zeros count by value")
            << Names{"ttyS010", "ttyS9"} << Names{"ttyS9", "ttyS010"};
        QTest::newRow("only the plain stem is a USB group")
            << Names{"ttyUSBX0", "ttyS0", "ttyUSB0"} << Names{"ttyUSB0", "ttyS0", "ttyUSBX0"};
        QTest::newRow("macOS: adapters, then modems, then the others")
            << Names{"cu.Bluetooth-Incoming-Port", "cu.usbmodem14101", "cu.debug-console", "cu.usbserial-1410"}
            << Names{"cu.usbserial-1410", "cu.usbmodem14101", "cu.Bluetooth-Incoming-Port", "cu.debug-console"};
        QTest::newRow("macOS: numbers inside names by value")
            << Names{"cu.usbmodem14101", "cu.usbmodem1421", "cu.usbserial-A50285BI", "cu.usbserial-110"}
            << Names{"cu.usbserial-110", "cu.usbserial-A50285BI", "cu.usbmodem1421", "cu.usbmodem14101"};
        QTest::newRow("empty") << Names{} << Names{};
    }
    void orderPresentPorts()
    {
        QFETCH(Names, present);
        QFETCH(Names, ordered);
        QCOMPARE(portnames::orderPresentPorts(present), ordered);
    }

    // The entries of a macOS /dev: only the call-out devices are ports.
    void calloutPorts_data()
    {
        QTest::addColumn<Names>("dev");
        QTest::addColumn<Names>("ports");
        QTest::newRow("call-out devices only")
            << Names{"tty.usbserial-1410", "cu.usbserial-1410", "null", "ttys000", "cu.", "cu.Bluetooth-Incoming-Port"}
            << Names{"cu.usbserial-1410", "cu.Bluetooth-Incoming-Port"};
        QTest::newRow("two adapters")
            << Names{"cu.usbserial-10", "cu.usbmodem2101", "cu.usbserial-9", "tty.usbserial-9"}
            << Names{"cu.usbserial-9", "cu.usbserial-10", "cu.usbmodem2101"};
        QTest::newRow("none") << Names{"null", "zero", "ttyp0", "tty.debug-console"} << Names{};
    }
    void calloutPorts()
    {
        QFETCH(Names, dev);
        QFETCH(Names, ports);
        QCOMPARE(portnames::calloutPorts(dev), ports);
    }

    // A tree laid out like /sys/class/tty.
    void sysfsSerialPorts()
    {
        QTemporaryDir sys;
        const std::string root = sys.path().toStdString();
        const auto addTty = [&](const std::string& name, bool device, const char* type) {
            mkdir((root + "/" + name).c_str(), 0755);
            if (device)
                symlink("../../devices/fake", (root + "/" + name + "/device").c_str());
            if (type)
                touch(root + "/" + name + "/type", std::string(type) + "\n");
        };
        addTty("tty1", false, nullptr);   // a virtual console: no device
        addTty("ttyS0", true, "4");       // a real 16550A
        addTty("ttyS1", true, "0");       // a legacy slot without a UART
        addTty("ttyACM0", true, nullptr);
        addTty("ttyUSB1", true, nullptr);
        addTty("ttyUSB0", true, nullptr);
        QCOMPARE(portnames::sysfsSerialPorts(root), (Names{"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0"}));
        QCOMPARE(portnames::sysfsSerialPorts(root + "/missing"), Names{});
    }

    void resolve_data()
    {
        QTest::addColumn<int>("dirMode");
        QTest::addColumn<bool>("foreignOwner");
        QTest::addColumn<unsigned>("port");
        QTest::addColumn<QString>("expected"); // "@" stands for the port directory
        QTest::newRow("entry in private dir") << 0700 << false << 3u << "@/COM3";
        QTest::newRow("no entry: n-th present") << 0700 << false << 2u << "/dev/ttyACM0";
        QTest::newRow("group-writable dir ignored") << 0770 << false << 3u << "/dev/ttyS0";
        QTest::newRow("world-writable dir ignored") << 0777 << false << 3u << "/dev/ttyS0";
        QTest::newRow("dir of another user ignored") << 0700 << true << 3u << "/dev/ttyS0";
        QTest::newRow("past the list") << 0700 << false << 4u << "";
        QTest::newRow("port 0") << 0700 << false << 0u << "";
    }
    void resolve()
    {
        QFETCH(int, dirMode);
        QFETCH(bool, foreignOwner);
        QFETCH(unsigned, port);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        const std::string dir = tmp.path().toStdString() + "/modcfg";
        QCOMPARE(mkdir(dir.c_str(), 0700), 0);
        QCOMPARE(symlink("/dev/null", (dir + "/COM3").c_str()), 0);
        QCOMPARE(chmod(dir.c_str(), static_cast<mode_t>(dirMode)), 0);
        if (foreignOwner && chown(dir.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0)
            QSKIP("cannot give the directory to another user here");
        const Names present{"ttyUSB0", "ttyACM0", "ttyS0"};
        expected.replace("@", QString::fromStdString(dir));
        QCOMPARE(QString::fromStdString(portnames::resolvePortDevice(port, dir, present)), expected);
    }

    void privateDirectory()
    {
        QTemporaryDir tmp;
        const std::string dir = tmp.path().toStdString();
        chmod(dir.c_str(), 0700);
        QVERIFY(portnames::isPrivateDirectory(dir));
        chmod(dir.c_str(), 0720);
        QVERIFY(!portnames::isPrivateDirectory(dir));
        chmod(dir.c_str(), 0755);
        QVERIFY(portnames::isPrivateDirectory(dir)); // others may read, not write
        const std::string link = dir + "/link";
        symlink(dir.c_str(), link.c_str());
        QVERIFY(!portnames::isPrivateDirectory(link)); // a link to a directory is not one
        QVERIFY(!portnames::isPrivateDirectory(dir + "/missing"));
    }
};

QTEST_GUILESS_MAIN(TestPortNames)
#include "tst_portnames.moc"
