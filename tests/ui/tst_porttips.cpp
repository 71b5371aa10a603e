// The port list's tooltips: each entry names the device its port stands for
// when the list opens, from a simulated module's entry in the port directory.
#include "PortNames.h"
#include "WindowFixture.h"

#include <QAbstractItemView>
#include <QTest>

namespace {

QString TipOf(const EditCombo& list, unsigned port)
{
    return list.itemData(static_cast<int>(port) - 1, Qt::ToolTipRole).toString();
}

} // namespace

class TestPortTips : public QObject, private WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() { InitFixture(); }
    void cleanup()
    {
        if (FForm)
            FForm->cbxComm->hidePopup();
        ResetFixture();
    }

    // COM2 names the simulator's pseudo-terminal and the entry that leads to
    // it; the last entry has no device (fewer serial ports here than entries).
    void entryNamesItsDevice()
    {
        StartModule(2);
        FForm->show();
        EditCombo& list = *FForm->cbxComm;
        const unsigned last = static_cast<unsigned>(list.count());
        QVERIFY2(portnames::PresentSerialPorts().size() < last, "this machine has a serial port for every entry");
        QVERIFY(TipOf(list, 2).isEmpty()); // nothing is looked up before the list opens

        list.showPopup();
        QVERIFY(list.view()->isVisible());
        const QString device = QString::fromStdString(FSim->DevicePath());
        QVERIFY2(device.startsWith(QStringLiteral("/dev/pts/")), qPrintable(device));
        const QString tip = TipOf(list, 2);
        QVERIFY2(tip.startsWith(device + QStringLiteral(", via ")), qPrintable(tip));
        QVERIFY2(tip.endsWith(QStringLiteral("/COM2")), qPrintable(tip));
        QVERIFY(list.itemData(static_cast<int>(last) - 1, Qt::ToolTipRole).isNull());
    }

    // Each opening looks again: a port that appeared gets its tooltip, one
    // whose module went away loses it.
    void refreshedWhenTheListOpens()
    {
        StartModule(2);
        FForm->show();
        EditCombo& list = *FForm->cbxComm;
        list.showPopup();
        QVERIFY(!TipOf(list, 2).isEmpty());
        list.hidePopup();

        ModuleSimulatorOptions options;
        options.portDirectory = FRuntime.portDirectory();
        options.port = 3;
        ModuleSimulator other(options);
        FSim.reset();
        QVERIFY(TipOf(list, 3).isEmpty()); // not before the list opens again
        list.showPopup();
        QVERIFY2(TipOf(list, 3).startsWith(QString::fromStdString(other.DevicePath())), qPrintable(TipOf(list, 3)));
        QVERIFY2(TipOf(list, 2).isEmpty(), qPrintable(TipOf(list, 2)));
        list.hidePopup();
    }
};

QTEST_MAIN(TestPortTips)
#include "tst_porttips.moc"
