// The menu bar's commands against the simulated module over a pseudo-terminal:
// plans into the editor, Write and Verify, the edition check, backups,
// Restore Defaults, Volume, Save Plan As; and the client area unchanged
// under the menu bar.
#include "AppTitle.h"
#include "BackupsDialog.h"
#include "ChannelPlan.h"
#include "ChirpOptionsDialog.h"
#include "EditCombo.h"
#include "FreqEdit.h"
#include "LinkTestSupport.h"
#include "MainWindow.h"
#include "ModalWatcher.h"
#include "ModuleCommands.h"
#include "ModuleSimulator.h"
#include "PlanCommands.h"
#include "UMainForm.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>

using modcfg::testsupport::ModalWatcher;
using modcfg::testsupport::PrivateRuntimeDir;

using modcfg::sim::ModuleSimulator;
using modcfg::sim::ModuleSimulatorOptions;

using modcfg::ui::BackupsDialog;
using modcfg::ui::ChirpOptionsDialog;
using modcfg::ui::kAppTitle;
using modcfg::ui::MainWindow;

using modcfg::Edition;
namespace plan = modcfg::plan;

namespace {

constexpr unsigned kPort = 3;

plan::ChannelPlan moduleHolds(const ModuleSimulator& sim, Edition edition)
{
    modcfg::ParamBlock block(edition);
    const std::string bytes = sim.block();
    block.assign(bytes.data(), bytes.size());
    plan::Diagnostics problems;
    return plan::planFromBlock(block, problems);
}

std::string writeFile(const QString& path, const std::string& text)
{
    std::ofstream(path.toStdString(), std::ios::binary) << text;
    return path.toStdString();
}

QString planFile(const QString& path, const plan::ChannelPlan& values)
{
    plan::Diagnostics warnings;
    writeFile(path, plan::writePlan(values, plan::Format::Json, warnings));
    return path;
}

// Where two images of one size differ.
QRect differingPixels(const QImage& a, const QImage& b)
{
    QRect area;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

// Fills a file dialog with `path` (and `filter`) and accepts it; a dialog
// that does not take it within 1000 looks (15 s) is recorded and rejected.
std::function<bool(QWidget*)> fileDialogTaking(const QString& path, const QString& filter = {})
{
    auto looks = std::make_shared<int>(0);
    return [=](QWidget* box) {
        auto* dialog = qobject_cast<QFileDialog*>(box);
        if (!dialog || ++*looks > 1000)
            return true;
        if (*looks % 20 != 1) // give the dialog time to take the last try
            return false;
        if (!filter.isEmpty())
            dialog->selectNameFilter(filter);
        // An absolute path typed in the name field does not depend on the
        // folder the dialog is still loading.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        else
            dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
        return false;
    };
}

// Closes the first modal box with `button` once it shows, records the rest.
std::function<bool(QWidget*)> answer(QMessageBox::StandardButton button)
{
    return [button](QWidget* box) {
        if (auto* message = qobject_cast<QMessageBox*>(box); message && message->button(button)) {
            message->button(button)->click();
            return false;
        }
        return true;
    };
}

} // namespace

class TestMenu : public QObject {
    Q_OBJECT

    PrivateRuntimeDir m_runtime;
    QTemporaryDir m_home;
    std::unique_ptr<ModuleSimulator> m_sim;
    std::unique_ptr<MainWindow> m_window;

    TfrmMain& form() { return m_window->form(); }
    QAction* action(const char* name) { return m_window->findChild<QAction*>(QLatin1String(name)); }
    // Triggers a menu item and runs its command, which the window takes from
    // its event queue.
    void run(const char* name)
    {
        QAction* item = action(name);
        QVERIFY2(item, name);
        item->trigger();
        QCoreApplication::sendPostedEvents(m_window.get(), QEvent::MetaCall);
    }
    QString backupDir() const { return m_home.path() + QStringLiteral("/state/modcfg/backups"); }
    QStringList backups() const { return QDir(backupDir()).entryList({QStringLiteral("*.json")}, QDir::Files); }

    void startModule(Edition module, Edition window)
    {
        ModuleSimulatorOptions options;
        options.edition = module;
        options.portDirectory = m_runtime.portDirectory();
        options.port = kPort;
        m_sim = std::make_unique<ModuleSimulator>(options);
        m_sim->setIdentity("KV100", "1.2");
        m_window = std::make_unique<MainWindow>(window);
        form().cbxComm->selectItem(static_cast<int>(kPort) - 1);
    }

    // OPEN, found. The window waits 51 x 10 ms for a reply, which leaves a
    // 301-byte block about 90 ms to spare: on a loaded machine READ may miss
    // it, and is then clicked again (at most 3 times). Any box is closed.
    void openFound()
    {
        ModalWatcher boxes;
        form().btnOpen->click();
        QVERIFY(form().deviceFound());
        for (int attempt = 0; attempt < 3 && !form().readBlockSize(); ++attempt)
            form().btnRead->click();
        QVERIFY(form().readBlockSize());
        m_sim->clearRequests();
    }

    // Runs a command and returns the text of its first box; a command that
    // missed the window's wait for a reply is run again (at most 3 times).
    QString boxOf(const std::function<void()>& command)
    {
        QString text;
        for (int attempt = 0; attempt < 3; ++attempt) {
            ModalWatcher watcher;
            command();
            text = watcher.texts().value(0);
            if (!text.contains(QStringLiteral("No reply")))
                break;
        }
        return text;
    }

    bool sentWrite() const
    {
        for (const std::string& request : m_sim->requests()) {
            if (request.rfind("AAFA3", 0) == 0)
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid() && m_home.isValid());
        QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
        qputenv("XDG_STATE_HOME", (m_home.path() + QStringLiteral("/state")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toLocal8Bit());
    }

    void cleanup()
    {
        m_window.reset();
        m_sim.reset();
        QDir(backupDir()).removeRecursively();
    }

    // Under the menu bar the client area is the designed one, pixel for pixel.
    void clientAreaUnchanged_data()
    {
        QTest::addColumn<Edition>("edition");
        QTest::newRow("modcfg") << Edition::Standard;
        QTest::newRow("modcfg-bw") << Edition::Bandwidth;
    }
    void clientAreaUnchanged()
    {
        QFETCH(Edition, edition);
        TfrmMain designed(edition);
        MainWindow window(edition);
        designed.show();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int menuHeight = window.menuBar()->height();
        QVERIFY(menuHeight > 0);
        QCOMPARE(window.form().geometry(), QRect(0, menuHeight, 969, 596));
        QCOMPARE(window.size(), QSize(969, 596 + menuHeight));
        // A top-level widget grabs with an alpha channel, a child without.
        const QImage before = designed.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage after = window.form().grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(after.size(), QSize(969, 596));
        if (before != after) {
            before.save(QDir::temp().filePath(QStringLiteral("client-before.png")));
            after.save(QDir::temp().filePath(QStringLiteral("client-after.png")));
        }
        const QRect differs = before.size() == after.size() ? differingPixels(before, after) : QRect();
        QVERIFY2(before == after,
                 qPrintable(QStringLiteral("client area differs in %1,%2 %3x%4: see client-before.png and "
                                           "client-after.png in the temporary folder")
                                .arg(differs.x())
                                .arg(differs.y())
                                .arg(differs.width())
                                .arg(differs.height())));
    }

    // The module commands are there only while a module is found.
    void moduleItemsFollowTheEditor()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        for (const char* name : {"actionRead", "actionWriteAndVerify", "actionRestoreDefaults", "actionBackups"})
            QVERIFY2(!action(name)->isEnabled(), name);
        QVERIFY(action("actionOpenPlan")->isEnabled() && action("actionSavePlanAs")->isEnabled());
        openFound();
        for (const char* name : {"actionRead", "actionWriteAndVerify", "actionRestoreDefaults", "actionBackups"})
            QVERIFY2(action(name)->isEnabled(), name);
        form().btnOpen->click(); // CLOSE
        QVERIFY(!action("actionWriteAndVerify")->isEnabled());
    }

    // A plan opened before OPEN waits for its READ; edited and written, the
    // module holds it, and the module's previous settings are backed up.
    void openEditWriteAndVerify()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        plan::ChannelPlan values;
        values.tx[0] = "431.1250";
        values.rx[15] = "439.9875";
        values.squelch = 6;
        values.txTone = plan::Tone{true, 10};
        const QString path = planFile(m_home.filePath(QStringLiteral("plan.json")), values);
        const QString shown = form().MEdChannel[0]->text();
        QVERIFY(m_window->openPlan(path));
        QCOMPARE(form().MEdChannel[0]->text(), shown); // not yet: no module
        openFound();
        QCOMPARE(form().MEdChannel[0]->text(), QStringLiteral("431.1250"));
        QCOMPARE(form().MEDRChannel[15]->text(), QStringLiteral("439.9875"));
        QCOMPARE(form().CbxSQ->currentIndex(), 6);
        QVERIFY(form().CheckBox2->isChecked());
        QCOMPARE(form().CbxTxCD->currentIndex(), 10);
        QVERIFY(!sentWrite()); // opening a plan only fills the editor

        form().MEdChannel[1]->setShapedText(QStringLiteral("432.5000"));
        const QString text = boxOf([this] { run("actionWriteAndVerify"); });
        QVERIFY2(text.startsWith(QStringLiteral("Written and verified")), qPrintable(text));
        const plan::ChannelPlan held = moduleHolds(*m_sim, Edition::Bandwidth);
        QCOMPARE(*held.tx[0], std::string("431.1250"));
        QCOMPARE(*held.tx[1], std::string("432.5000"));
        QCOMPARE(*held.rx[15], std::string("439.9875"));
        QCOMPARE(*held.squelch, 6);
        QCOMPARE(*held.txTone, (plan::Tone{true, 10}));
        QCOMPARE(backups().size(), 1);
        QVERIFY(form().Timer1->isActive());
    }

    // Plans that do not fit are refused with the reason and change nothing.
    void refusedPlan_data()
    {
        QTest::addColumn<Edition>("window");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("bandwidth in modcfg") << Edition::Standard << 0 << "does not fit modcfg";
        QTest::newRow("other model") << Edition::Bandwidth << 1 << "is for the model MR450";
        QTest::newRow("frequency") << Edition::Bandwidth << 2 << "does not fit modcfg-bw";
    }
    void refusedPlan()
    {
        QFETCH(Edition, window);
        QFETCH(int, fault);
        QFETCH(QString, reason);
        startModule(window, window);
        openFound();
        plan::ChannelPlan values;
        values.tx[0] = "431.0000";
        if (fault == 0) {
            values.edition = Edition::Bandwidth;
            values.bandwidth = 1;
        } else if (fault == 1) {
            values.model = "MR450";
            values.version = "1.0";
        } else {
            values.tx[0] = "1431.0000";
        }
        const QString path = planFile(m_home.filePath(QStringLiteral("refused.json")), values);
        const QString shown = form().MEdChannel[0]->text();
        ModalWatcher watcher;
        QVERIFY(!m_window->openPlan(path));
        QCOMPARE(watcher.seen().size(), 1);
        QVERIFY2(watcher.texts().first().contains(reason), qPrintable(watcher.texts().first()));
        QCOMPARE(form().MEdChannel[0]->text(), shown);
    }

    // A CHIRP file asks for the Location whose tones are taken.
    void chirpFileAsksForTones()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        const QString path = m_home.filePath(QStringLiteral("chirp.csv"));
        writeFile(path,
                  "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,TStep,"
                  "Skip,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE\n"
                  "1,A,431.125000,,0.000000,Tone,88.5,88.5,023,NN,FM,5.00,,,,,,\n"
                  "2,B,432.250000,,0.000000,Tone,100.0,88.5,023,NN,NFM,5.00,,,,,,\n");
        ModalWatcher watcher([](QWidget* box) {
            if (auto* dialog = qobject_cast<ChirpOptionsDialog*>(box)) {
                dialog->setTonesFrom(2);
                dialog->accept();
                return false;
            }
            return true;
        });
        QVERIFY(m_window->openPlan(path));
        QCOMPARE(form().MEdChannel[1]->text(), QStringLiteral("432.2500"));
        QVERIFY(form().CheckBox1->isChecked());
        QCOMPARE(form().CbxTxCT->currentText().trimmed(), QStringLiteral("12")); // 100.0 Hz
        QCOMPARE(form().cbxBW->currentIndex(), 0);                               // NFM: 12.5k
    }

    // A module of the other edition: READ runs as designed, SET and Write and
    // Verify are refused naming the program to use, and nothing is written.
    void editionCheck_data()
    {
        QTest::addColumn<Edition>("module");
        QTest::addColumn<Edition>("window");
        QTest::addColumn<QString>("program");
        QTest::newRow("modcfg, 301-byte block") << Edition::Bandwidth << Edition::Standard << "use modcfg-bw";
        QTest::newRow("modcfg-bw, 299-byte block") << Edition::Standard << Edition::Bandwidth << "use modcfg.";
    }
    void editionCheck()
    {
        QFETCH(Edition, module);
        QFETCH(Edition, window);
        QFETCH(QString, program);
        startModule(module, window);
        {
            ModalWatcher readBoxes; // modcfg-bw's READ of the short block shows its designed error
            openFound();
        }
        QCOMPARE(form().readBlockSize(), modcfg::blockSize(module));
        ModalWatcher watcher;
        form().btnSet->click();
        run("actionWriteAndVerify");
        QCOMPARE(watcher.seen().size(), 2);
        for (const QString& text : watcher.texts())
            QVERIFY2(text.contains(program), qPrintable(text));
        QVERIFY(!sentWrite());
        QVERIFY(backups().isEmpty());
    }

    // A backup chosen in the list is written and verified.
    void restoreBackupFromList()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        const plan::ChannelPlan original = moduleHolds(*m_sim, Edition::Bandwidth);
        openFound();
        form().MEdChannel[4]->setShapedText(QStringLiteral("445.5000"));
        QVERIFY(boxOf([this] { m_window->moduleCommands().writeAndVerify(); }).startsWith(QStringLiteral("Written")));
        QCOMPARE(*moduleHolds(*m_sim, Edition::Bandwidth).tx[4], std::string("445.5000"));
        QCOMPARE(backups().size(), 1);
        const QString saved = backupDir() + QLatin1Char('/') + backups().first();

        QStringList listed;
        ModalWatcher watcher([&](QWidget* box) {
            if (auto* dialog = qobject_cast<BackupsDialog*>(box)) {
                listed = dialog->paths();
                dialog->choose(saved);
                dialog->restoreButton()->click();
                return false;
            }
            return true;
        });
        run("actionBackups");
        QCOMPARE(listed, QStringList{saved});
        QCOMPARE(watcher.seen().size(), 1);
        QVERIFY2(watcher.texts().first().startsWith(QStringLiteral("Written and verified")),
                 qPrintable(watcher.texts().first()));
        const plan::ChannelPlan restored = moduleHolds(*m_sim, Edition::Bandwidth);
        QCOMPARE(restored.tx, original.tx);
        QCOMPARE(form().MEdChannel[4]->text(), QString::fromStdString(*original.tx[4]));
    }

    // Restore Defaults asks, saves a backup, restores and reads back.
    void restoreDefaults()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        plan::ChannelPlan values;
        values.tx[2] = "435.0000";
        {
            ModalWatcher setUp;
            QVERIFY(m_window->openPlan(planFile(m_home.filePath(QStringLiteral("p.json")), values)));
        }
        openFound();
        QVERIFY(boxOf([this] { m_window->moduleCommands().writeAndVerify(); }).startsWith(QStringLiteral("Written")));
        QCOMPARE(*moduleHolds(*m_sim, Edition::Bandwidth).tx[2], std::string("435.0000"));

        {
            ModalWatcher no(answer(QMessageBox::No));
            run("actionRestoreDefaults");
        }
        QCOMPARE(*moduleHolds(*m_sim, Edition::Bandwidth).tx[2], std::string("435.0000"));

        ModalWatcher yes(answer(QMessageBox::Yes));
        run("actionRestoreDefaults");
        QCOMPARE(yes.seen().size(), 1);
        QVERIFY2(yes.texts().first().startsWith(QStringLiteral("Default parameters restored")),
                 qPrintable(yes.texts().first()));
        QVERIFY(*moduleHolds(*m_sim, Edition::Bandwidth).tx[2] != "435.0000");
        QCOMPARE(form().MEdChannel[2]->text(), QString::fromStdString(*moduleHolds(*m_sim, Edition::Bandwidth).tx[2]));
        QCOMPARE(backups().size(), 2);
    }

    void volume_data()
    {
        QTest::addColumn<int>("level");
        for (int level = 0; level <= 4; ++level)
            QTest::addRow("%d", level) << level;
    }
    void volume()
    {
        QFETCH(int, level);
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        ModalWatcher watcher;
        run(QByteArray("actionVolume" + QByteArray::number(level)).constData());
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("Volume successfully set!")});
        QVERIFY(m_sim->requests().size() >= 1);
        QCOMPARE(m_sim->requests().front(), "AAFA4" + std::to_string(level));
        QCOMPARE(m_sim->volume(), std::to_string(level));
    }

    // Save Plan As through its file dialog gives a file modcfgctl verify
    // accepts against the module the editor was read from.
    void savePlanAsVerifies_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("filter");
        QTest::newRow("json") << "saved"
                              << "JSON plans (*.json)";
        QTest::newRow("chirp") << "saved.csv"
                               << "CHIRP CSV files (*.csv)";
    }
    void savePlanAsVerifies()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, filter);
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        m_sim->setBlock([] {
            modcfg::ParamBlock block(Edition::Bandwidth);
            modcfg::BuildDefaultBlock(block);
            std::memcpy(block.data() + 2, "433.5000", 8);
            return block.bytes();
        }());
        openFound();
        QCOMPARE(form().MEdChannel[0]->text(), QStringLiteral("433.5000"));
        const QString path = m_home.filePath(fileName);
        ModalWatcher watcher(fileDialogTaking(path, filter));
        run("actionSavePlanAs");
        const QString saved = QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".json") : path;
        QVERIFY2(QFileInfo::exists(saved), qPrintable(saved));
        form().btnOpen->click(); // CLOSE: modcfgctl takes the port
        QVERIFY(!form().portOpen());

        QProcess ctl;
        ctl.start(QStringLiteral(MODCFGCTL_PROGRAM),
                  {QStringLiteral("-p"), QStringLiteral("COM%1").arg(kPort), QStringLiteral("verify"), saved});
        QVERIFY(ctl.waitForFinished(30000));
        QVERIFY2(ctl.exitCode() == 0, ctl.readAllStandardError().constData());

        // The check can fail: a module that differs is reported.
        m_sim->setBlock([] {
            modcfg::ParamBlock block(Edition::Bandwidth);
            modcfg::BuildDefaultBlock(block);
            return block.bytes();
        }());
        ctl.start(QStringLiteral(MODCFGCTL_PROGRAM),
                  {QStringLiteral("-p"), QStringLiteral("COM%1").arg(kPort), QStringLiteral("verify"), saved});
        QVERIFY(ctl.waitForFinished(30000));
        QCOMPARE(ctl.exitCode(), 1);
    }

    // A plan file dropped on the window is opened; other drops are not taken.
    void dropOpensPlan()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        plan::ChannelPlan values;
        values.tx[7] = "447.2500";
        const QString path = planFile(m_home.filePath(QStringLiteral("dropped.json")), values);
        QMimeData text;
        text.setText(QStringLiteral("not a file"));
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &refused);
        QVERIFY(!refused.isAccepted());

        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &drop);
        QCoreApplication::sendPostedEvents(m_window.get(), QEvent::MetaCall);
        QCOMPARE(form().MEdChannel[7]->text(), QStringLiteral("447.2500"));
    }

    void about()
    {
        m_window = std::make_unique<MainWindow>(Edition::Bandwidth);
        ModalWatcher watcher;
        run("actionAbout");
        QCOMPARE(watcher.seen().size(), 1);
        QVERIFY2(watcher.texts().first().contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())),
                 qPrintable(watcher.texts().first()));
        QVERIFY(watcher.texts().first().contains(QStringLiteral("MIT")));
    }

    // Open Plan through its dialog, and the plan among the recent ones.
    void openPlanDialogAndRecent()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        plan::ChannelPlan values;
        values.rx[3] = "441.0000";
        const QString path = planFile(m_home.filePath(QStringLiteral("recent.json")), values);
        ModalWatcher watcher(fileDialogTaking(path));
        run("actionOpenPlan");
        QVERIFY2(watcher.seen().isEmpty(),
                 qPrintable(watcher.seen().value(0).objectName + watcher.texts().join(QLatin1Char('|'))));
        QCOMPARE(form().MEDRChannel[3]->text(), QStringLiteral("441.0000"));
        const QMenu* recent = m_window->findChild<QMenu*>(QStringLiteral("menuRecentPlans"));
        QVERIFY(recent && !recent->actions().isEmpty());
        QCOMPARE(recent->actions().first()->toolTip(), QFileInfo(path).absoluteFilePath());
        form().MEDRChannel[3]->setShapedText(QStringLiteral("400.0000"));
        recent->actions().first()->trigger();
        QCoreApplication::sendPostedEvents(m_window.get(), QEvent::MetaCall);
        QCOMPARE(form().MEDRChannel[3]->text(), QStringLiteral("441.0000"));
    }
};

QTEST_MAIN(TestMenu)
#include "tst_menu.moc"
