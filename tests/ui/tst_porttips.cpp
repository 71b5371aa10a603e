// The port list's tooltips: each entry names the device its port stands for
// when the list opens, from a simulated module's entry in the port directory.
#include "PortNames.h"
#include "WindowFixture.h"

#include <QAbstractItemView>
#include <QTest>

using modcfg::sim::ModuleSimulator;
using modcfg::sim::ModuleSimulatorOptions;

using modcfg::widgets::EditCombo;

namespace {

QString tipOf(const EditCombo& list, unsigned port)
{
    return list.itemData(static_cast<int>(port) - 1, Qt::ToolTipRole).toString();
}

} // namespace

class TestPortTips : public QObject, private WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() { initFixture(); }
    void cleanup()
    {
        if (m_form)
            m_form->cbxComm->hidePopup();
        resetFixture();
    }

    // COM2 names the simulator's pseudo-terminal and the entry that leads to
    // it; the last entry has no device (fewer serial ports here than entries).
    void entryNamesItsDevice()
    {
        startModule(2);
        m_form->show();
        EditCombo& list = *m_form->cbxComm;
        const unsigned last = static_cast<unsigned>(list.count());
        QVERIFY2(modcfg::portnames::presentSerialPorts().size() < last,
                 "this machine has a serial port for every entry");
        QVERIFY(tipOf(list, 2).isEmpty()); // nothing is looked up before the list opens

        list.showPopup();
        QVERIFY(list.view()->isVisible());
        const QString device = QString::fromStdString(m_sim->devicePath());
        QVERIFY2(device.startsWith(QStringLiteral("/dev/pts/")), qPrintable(device));
        const QString tip = tipOf(list, 2);
        QVERIFY2(tip.startsWith(device + QStringLiteral(", via ")), qPrintable(tip));
        QVERIFY2(tip.endsWith(QStringLiteral("/COM2")), qPrintable(tip));
        QVERIFY(list.itemData(static_cast<int>(last) - 1, Qt::ToolTipRole).isNull());
    }

    // Each opening looks again: a port that appeared gets its tooltip, one
    // whose module went away loses it.
    void refreshedWhenTheListOpens()
    {
        startModule(2);
        m_form->show();
        EditCombo& list = *m_form->cbxComm;
        list.showPopup();
        QVERIFY(!tipOf(list, 2).isEmpty());
        list.hidePopup();

        ModuleSimulatorOptions options;
        options.portDirectory = m_runtime.portDirectory();
        options.port = 3;
        ModuleSimulator other(options);
        m_sim.reset();
        QVERIFY(tipOf(list, 3).isEmpty()); // not before the list opens again
        list.showPopup();
        QVERIFY2(tipOf(list, 3).startsWith(QString::fromStdString(other.devicePath())), qPrintable(tipOf(list, 3)));
        QVERIFY2(tipOf(list, 2).isEmpty(), qPrintable(tipOf(list, 2)));
        list.hidePopup();
    }
};

QTEST_MAIN(TestPortTips)
#include "tst_porttips.moc"
