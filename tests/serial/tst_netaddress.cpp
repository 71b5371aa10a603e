// Addresses of ports behind network serial servers: the forms accepted, the
// ones refused with a reason, the gensio string each leads to, and a port
// directory link whose target is an address.

#include "NetAddress.h"
#include "PortKinds.h"

#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Qt Test runs each private slot once per row of the slot named like it plus _data. The column
// names and types given to addColumn must match the QFETCH calls, since a mismatch shows up only
// when the test runs.
class TestNetAddress : public QObject {
    Q_OBJECT

private slots:
    void accepted_data()
    {
        // The three columns are what is typed, the normal form that text() gives back, and the
        // gensio string. The rows show that normalising lowers the scheme's case but keeps the
        // host's.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("gensio");
        QTest::newRow("rfc2217") << "rfc2217://bench2:4001"
                                 << "rfc2217://bench2:4001"
                                 << "telnet(rfc2217),tcp(nodelay),bench2,4001";
        QTest::newRow("socket") << "socket://127.0.0.1:7002"
                                << "socket://127.0.0.1:7002"
                                << "tcp(nodelay),127.0.0.1,7002";
        // The brackets stay in the shown form but not in the gensio string, where an extra ipv6
        // field comes before the bare ::1.
        QTest::newRow("ipv6") << "rfc2217://[::1]:4001"
                              << "rfc2217://[::1]:4001"
                              << "telnet(rfc2217),tcp(nodelay),ipv6,::1,4001";
        QTest::newRow("scheme case") << "RFC2217://Bench2:4001"
                                     << "rfc2217://Bench2:4001"
                                     << "telnet(rfc2217),tcp(nodelay),Bench2,4001";
        // A lone slash after the port is dropped, while "/dev" in the same place is refused in
        // refused_data(). Port 1 is the lowest one allowed.
        QTest::newRow("trailing slash") << "socket://host:1/"
                                        << "socket://host:1"
                                        << "tcp(nodelay),host,1";
        // The query is accepted but leaves no trace in either result. 65535 is the highest port,
        // and 65536 is among the refused rows.
        QTest::newRow("pyserial options") << "rfc2217://host:65535?ign_set_control"
                                          << "rfc2217://host:65535"
                                          << "telnet(rfc2217),tcp(nodelay),host,65535";
    }

    void accepted()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, gensio);
        QVERIFY(modcfg::netport::looksLikeAddress(text.toStdString()));
        const std::optional<modcfg::netport::Address> address = modcfg::netport::parseAddress(text.toStdString());
        // QVERIFY returns from the slot when it fails, so the empty optional is never dereferenced
        // below.
        QVERIFY(address);
        QCOMPARE(QString::fromStdString(address->text()), shown);
        QCOMPARE(QString::fromStdString(address->gensioString()), gensio);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("text");
        // Only a fragment of the message is compared, so the wording around it can change without
        // breaking the row.
        QTest::addColumn<QString>("reason");
        QTest::newRow("no port") << "rfc2217://host"
                                 << "no port number";
        QTest::newRow("empty port") << "socket://host:"
                                    << "no port number";
        QTest::newRow("port 0") << "socket://host:0"
                                << "from 1 to 65535";
        QTest::newRow("port too big") << "socket://host:65536"
                                      << "from 1 to 65535";
        QTest::newRow("port not a number") << "socket://host:telnet"
                                           << "from 1 to 65535";
        QTest::newRow("no host") << "rfc2217://:4001"
                                 << "no host";
        // Without brackets the colons of the host cannot be told from the one before the port.
        QTest::newRow("bare ipv6") << "rfc2217://::1:4001"
                                   << "needs brackets";
        QTest::newRow("open bracket") << "rfc2217://[::1:4001"
                                      << "does not close";
        QTest::newRow("path") << "socket://host:1/dev"
                              << "after the port";
        // Commas separate the fields of a gensio string, so the host "a,b" would turn into two
        // fields: tcp(nodelay),a,b,1.
        QTest::newRow("gensio syntax") << "socket://a,b:1"
                                       << "not a host name";
    }

    void refused()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        try {
            modcfg::netport::parseAddress(text.toStdString());
            // Reached when nothing is thrown, so returning an empty optional for a malformed
            // address fails the row as well.
            QFAIL("accepted");
        } catch (const modcfg::netport::AddressError& e) {
            QVERIFY2(QString(e.what()).contains(reason), e.what());
        }
    }

    void notAddresses()
    {
        // These belong to no known scheme, so parseAddress() returns an empty optional instead of
        // throwing. "rfc2217:/host:1" has one slash too few to count as an address.
        for (const char* text : {"COM3", "/dev/ttyUSB0", "telnet://host:23", "rfc2217:/host:1", ""}) {
            QVERIFY(!modcfg::netport::looksLikeAddress(text));
            QVERIFY(!modcfg::netport::parseAddress(text));
        }
    }

    // A port directory entry made with `ln -s rfc2217://host:4001 COM5`.
    void linkToAddress()
    {
        QTemporaryDir dir;
        const std::string link = dir.path().toStdString() + "/COM5";
        const std::string device = dir.path().toStdString() + "/COM6";
        // symlink() stores its target as plain text and does not check that it exists, which is
        // what lets an address be a link's target.
        QVERIFY(::symlink("rfc2217://bench2:4001", link.c_str()) == 0);
        QVERIFY(::symlink("/dev/null", device.c_str()) == 0);
        QCOMPARE(modcfg::serial::portTarget(link), std::string("rfc2217://bench2:4001"));
        // A link to a real device comes back as the link's own path, not as /dev/null. Only a link
        // whose target is an address is replaced by that target.
        QCOMPARE(modcfg::serial::portTarget(device), device);
        QCOMPARE(modcfg::serial::portTarget("socket://h:1"), std::string("socket://h:1"));
        QCOMPARE(modcfg::serial::portTarget("/dev/ttyUSB0"), std::string("/dev/ttyUSB0"));
    }

    // Each target is of one kind, told by its scheme whatever its letter
    // case; a malformed one is refused with its own kind's form.
    void portKinds_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("valid");
        QTest::newRow("device") << "/dev/ttyUSB0"
                                << "serial device" << true << true;
        // The scheme's name without "://" is an ordinary relative path.
        QTest::newRow("relative path") << "rfc2217"
                                       << "serial device" << true << true;
        QTest::newRow("rfc2217") << "RFC2217://[::1]:4001"
                                 << "RFC 2217" << false << true;
        QTest::newRow("raw tcp") << "socket://h:1"
                                 << "raw TCP" << false << true;
        // The kind is settled before the address is checked, so a missing port still gives raw
        // TCP, with valid set to false.
        QTest::newRow("no port") << "socket://h"
                                 << "raw TCP" << false << false;
    }

    void portKinds()
    {
        QFETCH(QString, target);
        QFETCH(QString, kind);
        QFETCH(bool, local);
        QFETCH(bool, valid);
        // Held by reference because the checks below compare addresses: an error must point to
        // this very PortKind object, not to an equal copy.
        const modcfg::serial::PortKind& found = modcfg::serial::portKindOf(target.toStdString());
        QCOMPARE(QString::fromLatin1(found.name), kind);
        QCOMPARE(found.local, local);
        // Local kinds have no reach function and the others must have one, so code using it has to
        // test for null first.
        QCOMPARE(found.reach == nullptr, local);
        try {
            // Either outcome is checked against the row: returning needs valid to be true,
            // throwing needs it to be false.
            found.validate(target.toStdString());
            QVERIFY(valid);
        } catch (const modcfg::serial::TargetError& e) {
            QVERIFY2(!valid, e.what());
            QCOMPARE(&e.kind(), &found);
        }
        // Opening must refuse a malformed target with the same kind of error as validate(). Valid
        // targets are not opened here, as that would need a real device or server.
        if (!valid) {
            try {
                modcfg::serial::openPortDevice(target.toStdString(), {});
                QFAIL("opened a target that is not valid");
            } catch (const modcfg::serial::TargetError& e) {
                QCOMPARE(&e.kind(), &found);
            }
        }
        QCOMPARE(modcfg::serial::portForms(), std::string("a device path, rfc2217://HOST:PORT or socket://HOST:PORT"));
    }
};

QTEST_GUILESS_MAIN(TestNetAddress)
#include "tst_netaddress.moc"
