/*
 * Checks how port numbers, entry names and device paths are turned into one another, how present
 * ports are ordered, and how links are followed to a device. Functions that work on text alone get
 * tables of rows; those that read the filesystem get small trees of directories, plain files and
 * symlinks in a QTemporaryDir, so no serial hardware is needed. Several tests depend on one rule:
 * a port directory counts only if it belongs to the user and neither group nor others can write to
 * it. That is why they set its mode explicitly with chmod().
 */
#include "PortNames.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using modcfg::portnames::orderPresentPorts;
using Names = std::vector<std::string>;
// Lets a vector of strings be a column type, as addColumn and QFETCH carry values through Qt's
// metatype system. It has to come before their first use with Names.
Q_DECLARE_METATYPE(Names)

namespace {

// Creates the file even when the content is empty. The temporary stream is closed at the end of
// the statement, so the file is complete on return. A missing parent folder is not reported.
void touch(const std::string& path, const std::string& content = {})
{
    std::ofstream(path) << content;
}

// dev/ttyUSB0 and dev/ttyUSB1, and by-id links to them (A, B, E, F and G to
// the first, so that their order in the folder is unlikely to be theirs by
// name; C through dev/serial1 to the second; D to nothing); the root, with
// every link resolved, ending in '/'.
std::string madeUpDev(const QTemporaryDir& tmp)
{
    // The functions under test return resolved paths. If the temporary folder is itself reached
    // through a link, an unresolved root would not match them.
    const std::string root = std::filesystem::canonical(tmp.path().toStdString()).string() + "/";
    mkdir((root + "dev").c_str(), 0755);
    mkdir((root + "by-id").c_str(), 0755);
    touch(root + "dev/ttyUSB0");
    touch(root + "dev/ttyUSB1");
    // A relative target is read from the link's own folder, so this leads to dev/ttyUSB1 wherever
    // the temporary tree happens to be. The by-id links need "../" for the same reason.
    symlink("ttyUSB1", (root + "dev/serial1").c_str());
    for (const char* name : {"usb-A", "usb-B", "usb-E", "usb-F", "usb-G"})
        symlink("../dev/ttyUSB0", (root + "by-id/" + name).c_str());
    symlink("../dev/serial1", (root + "by-id/usb-C").c_str());
    // Nothing creates dev/ttyUSB7, so the link exists while its target does not.
    symlink("../dev/ttyUSB7", (root + "by-id/usb-D").c_str());
    return root;
}

} // namespace

class TestPortNames : public QObject {
    Q_OBJECT

private slots:
    void entryName()
    {
        QCOMPARE(modcfg::portnames::portEntryName(1), std::string("COM1"));
        QCOMPARE(modcfg::portnames::portEntryName(30), std::string("COM30"));
    }

    void portOfEntryName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<unsigned>("port"); // 0: none
        QTest::newRow("COM1") << "COM1" << 1u;
        QTest::newRow("COM30") << "COM30" << 30u;
        // Only the exact spelling that portEntryName() writes is recognised. Port 7 is written
        // COM7, so COM07 is no port's entry.
        QTest::newRow("leading zero") << "COM07" << 0u;
        QTest::newRow("lower case") << "com3" << 0u;
        QTest::newRow("number alone") << "3" << 0u;
        QTest::newRow("COM0") << "COM0" << 0u;
        QTest::newRow("suffix") << "COM3.old" << 0u;
        QTest::newRow("empty") << "" << 0u;
    }
    void portOfEntryName()
    {
        QFETCH(QString, name);
        QFETCH(unsigned, port);
        // An empty optional becomes 0, which works as "none" in the table because ports are
        // numbered from 1.
        QCOMPARE(modcfg::portnames::portOfEntryName(name.toStdString()).value_or(0u), port);
    }

    void windowsDevicePath()
    {
        QCOMPARE(modcfg::portnames::windowsDevicePath(1), std::string("\\\\.\\COM1"));
        QCOMPARE(modcfg::portnames::windowsDevicePath(30), std::string("\\\\.\\COM30"));
        // Port 0 does not exist, so it gives an empty string and not a path ending in COM0.
        QCOMPARE(modcfg::portnames::windowsDevicePath(0), std::string());
    }

    void portDirectory_data()
    {
        QTest::addColumn<QByteArray>("xdg");
        QTest::addColumn<bool>("xdgSet");
        QTest::addColumn<unsigned>("uid");
        QTest::addColumn<QString>("expected");
        QTest::newRow("runtime dir") << QByteArray("/run/user/1000") << true << 1000u << "/run/user/1000/modcfg";
        QTest::newRow("unset") << QByteArray() << false << 1000u << "/tmp/modcfg-1000";
        // A variable that is set but empty is treated like an unset one, so the path falls back to
        // /tmp with the user's number.
        QTest::newRow("empty") << QByteArray("") << true << 0u << "/tmp/modcfg-0";
    }
    void portDirectory()
    {
        QFETCH(QByteArray, xdg);
        QFETCH(bool, xdgSet);
        QFETCH(unsigned, uid);
        QFETCH(QString, expected);
        // The separate flag is needed because constData() of a null QByteArray still returns a
        // pointer to an empty string, never nullptr. Without it the "unset" row would repeat the
        // "empty" one.
        const std::string dir = modcfg::portnames::portDirectoryFor(xdgSet ? xdg.constData() : nullptr, uid);
        QCOMPARE(QString::fromStdString(dir), expected);
    }

    void orderPresentPorts_data()
    {
        QTest::addColumn<Names>("present");
        QTest::addColumn<Names>("ordered");
        // USB adapters come first, then ACM devices, then the rest, whatever the order of the
        // input.
        QTest::newRow("groups") << Names{"ttyS0", "ttyACM0", "ttyUSB0"} << Names{"ttyUSB0", "ttyACM0", "ttyS0"};
        QTest::newRow("numeric, not text order")
            << Names{"ttyUSB10", "ttyUSB2", "ttyUSB1"} << Names{"ttyUSB1", "ttyUSB2", "ttyUSB10"};
        // Within the rest, names are compared by stem and then by number: ttyAMA comes before
        // ttyS, and ttyS9 before ttyS10, although as text "10" sorts before "9".
        QTest::newRow("others by name then number") << Names{"ttyS10", "ttyAMA0", "ttyS9", "ttyACM3", "ttyACM1"}
                                                    << Names{"ttyACM1", "ttyACM3", "ttyAMA0", "ttyS9", "ttyS10"};
        // 010 counts as 10 and follows 9. Compared as text, its leading 0 would put it first.
        QTest::newRow("leading zeros count by value") << Names{"ttyS010", "ttyS9"} << Names{"ttyS9", "ttyS010"};
        // ttyUSBX0 has the stem ttyUSBX, so it goes with the others and sorts after ttyS0 by name.
        QTest::newRow("only the plain stem is a USB group")
            << Names{"ttyUSBX0", "ttyS0", "ttyUSB0"} << Names{"ttyUSB0", "ttyS0", "ttyUSBX0"};
        QTest::newRow("macOS: adapters, then modems, then the others")
            << Names{"cu.Bluetooth-Incoming-Port", "cu.usbmodem14101", "cu.debug-console", "cu.usbserial-1410"}
            << Names{"cu.usbserial-1410", "cu.usbmodem14101", "cu.Bluetooth-Incoming-Port", "cu.debug-console"};
        // 1421 is less than 14101 as a number, though text order would reverse them. A digit
        // sequence also sorts before a letter, so 110 precedes A50285BI.
        QTest::newRow("macOS: numbers inside names by value")
            << Names{"cu.usbmodem14101", "cu.usbmodem1421", "cu.usbserial-A50285BI", "cu.usbserial-110"}
            << Names{"cu.usbserial-110", "cu.usbserial-A50285BI", "cu.usbmodem1421", "cu.usbmodem14101"};
        QTest::newRow("empty") << Names{} << Names{};
    }
    void orderPresentPorts()
    {
        QFETCH(Names, present);
        QFETCH(Names, ordered);
        QCOMPARE(modcfg::portnames::orderPresentPorts(present), ordered);
    }

    // The entries of a macOS /dev: only the call-out devices are ports.
    void calloutPorts_data()
    {
        QTest::addColumn<Names>("dev");
        QTest::addColumn<Names>("ports");
        // The bare prefix "cu." has no name after it and is dropped, as are the tty. twins of the
        // call-out devices.
        QTest::newRow("call-out devices only")
            << Names{"tty.usbserial-1410", "cu.usbserial-1410", "null", "ttys000", "cu.", "cu.Bluetooth-Incoming-Port"}
            << Names{"cu.usbserial-1410", "cu.Bluetooth-Incoming-Port"};
        // The result is ordered as well as filtered, by the same rules as orderPresentPorts():
        // adapters before modems, and 9 before 10.
        QTest::newRow("two adapters") << Names{"cu.usbserial-10", "cu.usbmodem2101", "cu.usbserial-9",
                                               "tty.usbserial-9"}
                                      << Names{"cu.usbserial-9", "cu.usbserial-10", "cu.usbmodem2101"};
        QTest::newRow("none") << Names{"null", "zero", "ttyp0", "tty.debug-console"} << Names{};
    }
    void calloutPorts()
    {
        QFETCH(Names, dev);
        QFETCH(Names, ports);
        QCOMPARE(modcfg::portnames::calloutPorts(dev), ports);
    }

    // A tree laid out like /sys/class/tty.
    void sysfsSerialPorts()
    {
        QTemporaryDir sys;
        const std::string root = sys.path().toStdString();
        // Makes one entry of the tree. A null type writes no type file at all, which is a
        // different case from a file holding "0".
        const auto addTty = [&](const std::string& name, bool device, const char* type) {
            mkdir((root + "/" + name).c_str(), 0755);
            // Nothing here creates the link's target, so a port has to be recognised by the link
            // being there, not by what it leads to.
            if (device)
                symlink("../../devices/fake", (root + "/" + name + "/device").c_str());
            if (type)
                touch(root + "/" + name + "/type", std::string(type) + "\n");
        };
        addTty("tty1", false, nullptr); // a virtual console: no device
        addTty("ttyS0", true, "4");     // a real 16550A
        addTty("ttyS1", true, "0");     // a legacy slot without a UART
        addTty("ttyACM0", true, nullptr);
        addTty("ttyUSB1", true, nullptr);
        addTty("ttyUSB0", true, nullptr);
        // ttyS1 is dropped for its type 0 and tty1 for its lack of a device link, while the USB
        // and ACM ports stay although they have no type file. ttyUSB1 was added before ttyUSB0 to
        // show that the result is sorted.
        QCOMPARE(modcfg::portnames::sysfsSerialPorts(root), (Names{"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0"}));
        // A folder that does not exist gives an empty list, not an error.
        QCOMPARE(modcfg::portnames::sysfsSerialPorts(root + "/missing"), Names{});
    }

    void resolve_data()
    {
        QTest::addColumn<int>("dirMode");
        QTest::addColumn<bool>("foreignOwner");
        QTest::addColumn<unsigned>("port");
        QTest::addColumn<QString>("expected"); // "@" stands for the port directory
        // The result is the entry's own path, not the /dev/null it links to.
        QTest::newRow("entry in private dir") << 0700 << false << 3u << "@/COM3";
        // The only entry is COM3, so port 2 takes the second of the three present names.
        QTest::newRow("no entry: n-th present") << 0700 << false << 2u << "/dev/ttyACM0";
        // With the directory ignored, its COM3 entry no longer counts and port 3 is the third
        // present name, ttyS0. The next two rows end the same way for their own reasons.
        QTest::newRow("group-writable dir ignored") << 0770 << false << 3u << "/dev/ttyS0";
        QTest::newRow("world-writable dir ignored") << 0777 << false << 3u << "/dev/ttyS0";
        QTest::newRow("dir of another user ignored") << 0700 << true << 3u << "/dev/ttyS0";
        // Neither a COM4 entry nor a fourth present port exists, so the result is empty.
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
        // mkdir() has its mode cut down by the umask: 0770 under a umask of 022 would become 0750
        // and no longer be group-writable. chmod() sets exactly the mode the row asks for.
        QCOMPARE(chmod(dir.c_str(), static_cast<mode_t>(dirMode)), 0);
        // Giving a directory away usually needs root, so the row is skipped where chown() fails. A
        // group of -1 leaves the group as it is, so only the owner differs.
        if (foreignOwner && chown(dir.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0)
            QSKIP("cannot give the directory to another user here");
        // The names carry no folder; resolvePortDevice() puts /dev/ in front of the one it picks.
        const Names present{"ttyUSB0", "ttyACM0", "ttyS0"};
        expected.replace("@", QString::fromStdString(dir));
        QCOMPARE(QString::fromStdString(modcfg::portnames::resolvePortDevice(port, dir, present)), expected);
    }

    void portName_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("name");
        QTest::newRow("COMn") << "COM3"
                              << "COM3";
        QTest::newRow("lower case") << "com3"
                                    << "COM3";
        QTest::newRow("number") << "12"
                                << "COM12";
        // Leading zeros are fine in what a user types and are normalised away, unlike in the names
        // of directory entries, where portOfEntryName() refuses them.
        QTest::newRow("leading zeros") << "COM007"
                                       << "COM7";
        // COM0 is no port, so it is passed through unchanged, as a path or an address is.
        QTest::newRow("port 0 is none") << "COM0"
                                        << "COM0";
        QTest::newRow("device path") << "/dev/ttyUSB0"
                                     << "/dev/ttyUSB0";
        QTest::newRow("network address") << "rfc2217://bench2:4001"
                                         << "rfc2217://bench2:4001";
        QTest::newRow("empty") << ""
                               << "";
    }
    void portName()
    {
        QFETCH(QString, argument);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(modcfg::portnames::portName(argument.toStdString())), name);
    }

    // Only entries named as port n's name is written count, in port order.
    void portDirectoryEntries_data()
    {
        // A name may carry its link's target after '>'; without one the link leads to /dev/null.
        QTest::addColumn<Names>("names");
        QTest::addColumn<int>("dirMode");
        QTest::addColumn<QString>("expected"); // "n:name" separated by ';'
        QTest::newRow("port order, not text order")
            << Names{"COM10", "COM2", "COM1"} << 0700 << "1:COM1;2:COM2;10:COM10";
        QTest::newRow("other names left out")
            << Names{"COM007", "com3", "COMx", "COM", "COM0", "notes", "COM4"} << 0700 << "4:COM4";
        // Entries are judged by name alone and their links are not followed, so a dangling one is
        // still listed.
        QTest::newRow("an entry leading nowhere is one") << Names{"COM5>/no/such/device"} << 0700 << "5:COM5";
        QTest::newRow("group-writable directory") << Names{"COM1"} << 0770 << "";
    }
    void portDirectoryEntries()
    {
        QFETCH(Names, names);
        QFETCH(int, dirMode);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        const std::string dir = tmp.path().toStdString() + "/modcfg";
        QCOMPARE(mkdir(dir.c_str(), 0700), 0);
        for (const std::string& entry : names) {
            // For "COM5>/no/such/device" the arrow is at 4, so the link is named by characters 0
            // to 3 and its target starts at 5. Without an arrow, npos makes substr() return the
            // whole name.
            const std::size_t arrow = entry.find('>');
            const std::string target = arrow == std::string::npos ? "/dev/null" : entry.substr(arrow + 1);
            QCOMPARE(symlink(target.c_str(), (dir + "/" + entry.substr(0, arrow)).c_str()), 0);
        }
        QCOMPARE(chmod(dir.c_str(), static_cast<mode_t>(dirMode)), 0);
        QStringList got;
        for (const modcfg::portnames::PortEntry& e : modcfg::portnames::portDirectoryEntries(dir)) {
            // The path is checked here because the text built below takes its name part from the
            // port number and could not reveal a wrong path.
            QCOMPARE(QString::fromStdString(e.path),
                     QString::fromStdString(dir + "/" + modcfg::portnames::portEntryName(e.port)));
            // arg() replaces both places marked %1, so port 10 gives "10:COM10". The entries are
            // joined in the order received, so the final comparison checks the order too.
            got << QStringLiteral("%1:COM%1").arg(e.port);
        }
        QCOMPARE(got.join(';'), expected);
    }

    // A made-up /dev with a by-id folder: links, a link to a link, one leading nowhere.
    void deviceBehind_data()
    {
        QTest::addColumn<QString>("path");   // under the made-up root
        QTest::addColumn<QString>("device"); // "" for none
        QTest::newRow("device") << "dev/ttyUSB0"
                                << "dev/ttyUSB0";
        QTest::newRow("by-id link") << "by-id/usb-A"
                                    << "dev/ttyUSB0";
        QTest::newRow("link to a link") << "by-id/usb-C"
                                        << "dev/ttyUSB1";
        QTest::newRow("link leading nowhere") << "by-id/usb-D"
                                              << "";
        QTest::newRow("missing") << "dev/ttyUSB9"
                                 << "";
    }
    void deviceBehind()
    {
        QFETCH(QString, path);
        QFETCH(QString, device);
        QTemporaryDir tmp;
        const std::string root = madeUpDev(tmp);
        const std::optional<std::string> got = modcfg::portnames::deviceBehind(root + path.toStdString());
        // Compared in both directions: a device found where none is expected fails the row, as
        // does one that is missing. The path is then read only if there is one.
        QCOMPARE(got.has_value(), !device.isEmpty());
        if (got)
            QCOMPARE(QString::fromStdString(*got), QString::fromStdString(root) + device);
    }

    void byIdLinks()
    {
        QTemporaryDir tmp;
        const std::string root = madeUpDev(tmp);
        // Keys are fully resolved devices and values are link paths sorted by name. usb-C is
        // listed under ttyUSB1, which it reaches through dev/serial1, and usb-D is absent because
        // it leads to no device.
        const std::map<std::string, std::vector<std::string>> expected{
            {root + "dev/ttyUSB0",
             {root + "by-id/usb-A", root + "by-id/usb-B", root + "by-id/usb-E", root + "by-id/usb-F",
              root + "by-id/usb-G"}},
            {root + "dev/ttyUSB1", {root + "by-id/usb-C"}}};
        QVERIFY(modcfg::portnames::byIdLinks(root + "by-id") == expected);
        // A system without a by-id folder gives an empty map, not an error.
        QVERIFY(modcfg::portnames::byIdLinks(root + "missing").empty());
    }

    void privateDirectory()
    {
        QTemporaryDir tmp;
        const std::string dir = tmp.path().toStdString();
        chmod(dir.c_str(), 0700);
        QVERIFY(modcfg::portnames::isPrivateDirectory(dir));
        // Write permission for the group is enough to refuse the directory, even though the group
        // cannot read it.
        chmod(dir.c_str(), 0720);
        QVERIFY(!modcfg::portnames::isPrivateDirectory(dir));
        chmod(dir.c_str(), 0755);
        QVERIFY(modcfg::portnames::isPrivateDirectory(dir)); // others may read, not write
        const std::string link = dir + "/link";
        // The directory has just passed the check with mode 0755, so the refusal below can only
        // come from the path being a link.
        symlink(dir.c_str(), link.c_str());
        QVERIFY(!modcfg::portnames::isPrivateDirectory(link)); // a link to a directory is not one
        QVERIFY(!modcfg::portnames::isPrivateDirectory(dir + "/missing"));
    }
};

QTEST_GUILESS_MAIN(TestPortNames)
#include "tst_portnames.moc"
