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
#include "RecordSpool.h"
#include "RecordStore.h"
#include "SilentListener.h"
#include "UComm.h"
#include "UMainForm.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using modcfg::testsupport::ModalWatcher;
using modcfg::testsupport::PrivateRuntimeDir;
using modcfg::testsupport::SilentListener;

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

// Calls `seen` for each event of one type that reaches a widget.
class EventSpy : public QObject {
public:
    EventSpy(QObject* watched, QEvent::Type type, std::function<void()> seen) : m_type(type), m_seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == m_type)
            m_seen();
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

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

// Opens the write end of a pipe once `limitMs` pass, so that a reader that
// blocked in open() goes on; stop() says whether that was needed.
class FifoWatchdog {
public:
    explicit FifoWatchdog(const QString& fifo, int limitMs = 10000)
    {
        if (fifo.isEmpty())
            return;
        m_thread = std::thread([this, path = QFile::encodeName(fifo), limitMs] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_stop.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_stopped; }))
                return;
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                m_unblocked = true;
                ::close(fd);
            }
        });
    }
    ~FifoWatchdog() { stop(); }
    bool stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_stop.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_unblocked;
    }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopped = false;
    std::atomic<bool> m_unblocked{false};
};

// What a message box looked like: its icon, buttons and informative text.
struct BoxLook {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::Icon firstIcon = QMessageBox::NoIcon;
    QStringList buttons;
    QString informative;
    QString firstInformative;
    int seen = 0;

    void take(QWidget* box)
    {
        auto* message = qobject_cast<QMessageBox*>(box);
        if (!message)
            return;
        icon = message->icon();
        informative = message->informativeText();
        buttons.clear();
        for (QAbstractButton* button : message->buttons())
            buttons << button->text();
        if (seen++ == 0) {
            firstIcon = icon;
            firstInformative = informative;
        }
    }
    std::function<bool(QWidget*)> recorder()
    {
        return [this](QWidget* box) {
            take(box);
            return true;
        };
    }
};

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
    // The program's icon, in every size the title bar or a task switcher
    // shows, once the window has painted; the paint itself waits for none.
    void programIconAfterTheFirstPaint()
    {
        MainWindow window(Edition::Bandwidth);
        QVERIFY(window.windowIcon().availableSizes().isEmpty());
        std::optional<int> sizesAtFirstPaint;
        EventSpy firstPaint(&window, QEvent::Paint, [&] {
            if (!sizesAtFirstPaint)
                sizesAtFirstPaint = int(window.windowIcon().availableSizes().size());
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(sizesAtFirstPaint.has_value(), 10000);
        QCOMPARE(*sizesAtFirstPaint, 0);
        const QList<QSize> expected{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
        QTRY_COMPARE_WITH_TIMEOUT(window.windowIcon().availableSizes(), expected, 10000);
        QVERIFY(window.windowHandle());
        QCOMPARE(window.windowHandle()->icon().availableSizes(), expected);
        QVERIFY(!window.windowIcon().pixmap(QSize(64, 64)).toImage().isNull());

        // Set once: later paints read no icon files.
        int iconChanges = 0;
        EventSpy iconChange(&window, QEvent::WindowIconChange, [&] { ++iconChanges; });
        for (int i = 0; i < 3; ++i) {
            window.repaint();
            QCoreApplication::processEvents();
        }
        QCOMPARE(iconChanges, 0);
    }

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

    // Files that are not plans are refused before a byte is read, with the
    // reason in an error box: a pipe (which would block the open for good),
    // a device that never ends, a folder, a plan padded past the size limit.
    // A watchdog opens the pipe's other end after 10 s: a window that waited
    // for it fails here instead of hanging.
    void unsafePlanFilesRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("pipe") << "fifo"
                              << "a pipe (FIFO)";
        QTest::newRow("device") << "device"
                                << "a device";
        QTest::newRow("folder") << "folder"
                                << "a folder";
        QTest::newRow("oversized") << "oversized"
                                   << "larger than a plan file may be (16 MiB)";
        QTest::newRow("missing") << "missing"
                                 << "No such file or directory";
    }
    void unsafePlanFilesRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        QString path = m_home.filePath(QStringLiteral("bad-") + kind + QStringLiteral(".json"));
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("device")) {
            path = QStringLiteral("/dev/zero");
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("oversized")) {
            plan::ChannelPlan values;
            values.tx[0] = "431.0000";
            planFile(path, values);
            std::ofstream(path.toStdString(), std::ios::app) << std::string(16 * 1024 * 1024, ' ');
        }
        const QString shown = form().MEdChannel[0]->text();
        FifoWatchdog watchdog(kind == QLatin1String("fifo") ? path : QString());
        ModalWatcher watcher;
        QVERIFY(!m_window->openPlan(path));
        QVERIFY2(!watchdog.stop(), "the window blocked on the pipe until its other end was opened");
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(watcher.seen().first().objectName, QStringLiteral("ErrorBox"));
        QVERIFY2(watcher.texts().first().contains(reason), qPrintable(watcher.texts().first()));
        QVERIFY2(watcher.texts().first().contains(path), qPrintable(watcher.texts().first()));
        QCOMPARE(form().MEdChannel[0]->text(), shown);
    }

    // The recent plans are cut to eight when the configuration is read: a
    // file holding thousands does not slow the window's start.
    void recentPlansCutWhenRead()
    {
        QStringList many;
        for (int i = 0; i < 5000; ++i)
            many << m_home.filePath(QStringLiteral("plan-%1.json").arg(i));
        QSettings(QStringLiteral("modcfg"), QStringLiteral("modcfg")).setValue(QStringLiteral("recentPlans"), many);
        m_window = std::make_unique<MainWindow>(Edition::Bandwidth);
        const QMenu* recent = m_window->findChild<QMenu*>(QStringLiteral("menuRecentPlans"));
        QVERIFY(recent);
        QCOMPARE(recent->actions().size(), 8);
        QCOMPARE(recent->actions().last()->toolTip(), many.at(7));
        QSettings(QStringLiteral("modcfg"), QStringLiteral("modcfg")).remove(QStringLiteral("recentPlans"));
    }

    // The backups list reads only what can be a backup: an entry that is a
    // pipe, a link to a device or too large is listed with the reason, unread
    // and not restorable; the backups are listed newest first (by time, not
    // by name) with what restoring the chosen one would write.
    void backupsListGuarded()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        QVERIFY(QDir().mkpath(backupDir()));
        const plan::ChannelPlan held = moduleHolds(*m_sim, Edition::Bandwidth);
        const QDateTime now = QDateTime::currentDateTime();
        QStringList good;
        for (int i = 0; i < 3; ++i) {
            plan::ChannelPlan backup = held;
            backup.model = "KV100";
            backup.version = "1.2";
            backup.tx[2] = QStringLiteral("43%1.0000").arg(i).toStdString();
            // Named so that the name order is the reverse of the time order.
            const QString path = planFile(backupDir() + QStringLiteral("/KV100-%1.json").arg(i), backup);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(now.addSecs(-3600 * (3 - i)), QFileDevice::FileModificationTime));
            good.prepend(path);
        }
        const QString fifo = backupDir() + QStringLiteral("/pipe.json");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QFile::link(fifo, backupDir() + QStringLiteral("/link-to-pipe.json")));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), backupDir() + QStringLiteral("/zero.json")));
        // A backup padded past the size a backup can have (but not a plan).
        const QString large = planFile(backupDir() + QStringLiteral("/large.json"), held);
        std::ofstream(large.toStdString(), std::ios::app) << std::string(2 * 1024 * 1024, ' ');

        FifoWatchdog watchdog(fifo);
        BackupsDialog dialog(backupDir(), QStringLiteral("KV100"), held, m_window.get());
        QVERIFY2(!watchdog.stop(), "the list blocked on the pipe until its other end was opened");
        const QStringList listed = dialog.paths();
        QCOMPARE(listed.size(), 7);
        QStringList usable;
        auto* list = dialog.findChild<QTreeWidget*>();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = list->topLevelItem(row);
            if (!item->isDisabled()) {
                usable << listed.at(row);
                continue;
            }
            QVERIFY2(!item->text(4).isEmpty(), qPrintable(listed.at(row)));
            if (listed.at(row) == large)
                QVERIFY2(item->text(4).startsWith(QStringLiteral("larger than")), qPrintable(item->text(4)));
        }
        QCOMPARE(usable, good); // newest first
        QVERIFY(dialog.restoreButton()->isEnabled());
        QCOMPARE(
            dialog.changesShown(),
            QStringLiteral("channel 3 TX: %1 \u2192 432.0000").arg(QString::fromStdString(held.tx[2].value_or(""))));
        // What a restore writes is named above it, below the list.
        const auto* changes = dialog.findChild<QPlainTextEdit*>();
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
        const auto heading = std::find_if(labels.begin(), labels.end(),
                                          [&](QLabel* l) { return l->buddy() == changes; });
        QVERIFY(heading != labels.end());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY((*heading)->geometry().top() >= list->geometry().bottom());
        QVERIFY((*heading)->geometry().bottom() <= changes->geometry().top());
        dialog.choose(large);
        dialog.restoreButton()->click();
        QVERIFY(dialog.chosenPath() != large);
    }

    // A list with nothing to restore says why, in place of what a restore
    // would write.
    void backupsListWithNothingToRestore_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("said");
        QTest::newRow("no backup") << false << "No backup of the KV100 yet: Write and Verify keeps one";
        QTest::newRow("none usable") << true << "None of these files can be restored: the Note says why.";
    }
    void backupsListWithNothingToRestore()
    {
        QFETCH(bool, unreadable);
        QFETCH(QString, said);
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        QVERIFY(QDir().mkpath(backupDir()));
        if (unreadable)
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), backupDir() + QStringLiteral("/zero.json")));
        BackupsDialog dialog(backupDir(), QStringLiteral("KV100"), std::nullopt, m_window.get());
        QVERIFY(!dialog.restoreButton()->isEnabled());
        QVERIFY2(dialog.changesShown().startsWith(said), qPrintable(dialog.changesShown()));
    }

    // CLOSE while Write and Verify waits for the module: the box says it was
    // cancelled and what the module may hold, and offers the backup when the
    // write had gone out.
    void closeDuringWriteAndVerify_data()
    {
        QTest::addColumn<QString>("closeAt");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("offersBackup");
        QTest::newRow("before the write") << "AAFA1"
                                          << "before anything was written" << false;
        QTest::newRow("after the write") << "AAFA3"
                                         << "after the new values were sent" << true;
    }
    void closeDuringWriteAndVerify()
    {
        QFETCH(QString, closeAt);
        QFETCH(QString, said);
        QFETCH(bool, offersBackup);
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        m_sim->setFault("store-time", std::chrono::milliseconds(300)); // the write's reply waits
        form().MEdChannel[4]->setShapedText(QStringLiteral("445.5000"));
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            for (const std::string& request : m_sim->requests()) {
                if (request.rfind(closeAt.toStdString(), 0) == 0) {
                    closer.stop();
                    form().btnOpen->click(); // CLOSE
                    return;
                }
            }
        });
        closer.start(2);
        BoxLook look;
        ModalWatcher watcher(look.recorder());
        m_window->moduleCommands().writeAndVerify();
        QVERIFY2(!closer.isActive(), qPrintable(watcher.texts().join(QLatin1Char('|'))));
        QCOMPARE(watcher.seen().size(), 1);
        const QString text = watcher.texts().first();
        QVERIFY2(text.contains(QStringLiteral("cancelled")) && text.contains(said), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("No reply")), qPrintable(text));
        QCOMPARE(look.icon, QMessageBox::Critical);
        QCOMPARE(look.buttons.contains(QStringLiteral("&Restore This Backup")), offersBackup);
        if (offersBackup)
            QVERIFY2(look.informative.contains(backupDir()), qPrintable(look.informative));
        QVERIFY(!form().link().IsOpen());
    }

    // A write the module acknowledges but does not hold: the box speaks the
    // window's words (no command lines, no options), carries the error icon,
    // and its "Restore This Backup" puts the previous settings back.
    void failedWriteOffersTheBackup()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        const plan::ChannelPlan original = moduleHolds(*m_sim, Edition::Bandwidth);
        openFound();
        form().MEdChannel[4]->setShapedText(QStringLiteral("445.5000"));
        m_sim->setFault("ack-no-store");
        // The module takes the restore: the backup is what it holds anyway.
        BoxLook look;
        bool first = true;
        ModalWatcher watcher([&](QWidget* box) {
            look.take(box);
            auto* message = qobject_cast<QMessageBox*>(box);
            if (first && message) {
                first = false;
                m_sim->clearFault("ack-no-store");
                for (QAbstractButton* button : message->buttons()) {
                    if (button->text() == QStringLiteral("&Restore This Backup"))
                        button->click();
                }
            }
            return true;
        });
        m_window->moduleCommands().writeAndVerify();
        QVERIFY(watcher.seen().size() >= 2);
        const QString failed = watcher.seen().first().text + look.firstInformative;
        for (const char* word : {"modcfgctl", "--", "XDG_", "run:"})
            QVERIFY2(!failed.contains(QLatin1String(word)), qPrintable(failed));
        QCOMPARE(look.firstIcon, QMessageBox::Critical);
        QVERIFY2(watcher.texts().last().startsWith(QStringLiteral("Written and verified"))
                     || watcher.texts().last().startsWith(QStringLiteral("The module already holds")),
                 qPrintable(watcher.texts().join(QLatin1Char('|'))));
        QCOMPARE(moduleHolds(*m_sim, Edition::Bandwidth).tx, original.tx);
    }

    // Write and Verify names each field it changed, with both values.
    void writeAndVerifyListsChanges()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        const plan::ChannelPlan original = moduleHolds(*m_sim, Edition::Bandwidth);
        openFound();
        form().MEdChannel[3]->setShapedText(QStringLiteral("434.7500"));
        const QString text = boxOf([this] { m_window->moduleCommands().writeAndVerify(); });
        QVERIFY2(text.contains(
                     QStringLiteral("channel 4 TX: %1 \u2192 434.7500").arg(QString::fromStdString(*original.tx[3]))),
                 qPrintable(text));
    }

    // A CHIRP file whose rows have different tones, opened without naming a
    // row: the box offers to choose one, and the file opens with it.
    void chirpTonesRowChosenFromTheBox()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        const QString path = m_home.filePath(QStringLiteral("tones.csv"));
        writeFile(path,
                  "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode\n"
                  "1,A,431.100000,,0.000000,Tone,88.5,88.5,023,NN,FM\n"
                  "2,B,432.200000,,0.000000,Tone,100.0,88.5,023,NN,FM\n");
        int asked = 0;
        m_window->plans().setChirpOptions([&](const QString&) -> std::optional<std::optional<int>> {
            ++asked;
            return asked == 1 ? std::optional<int>() : std::optional<int>(2);
        });
        QString informative;
        ModalWatcher watcher([&](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            if (!message)
                return true;
            if (informative.isEmpty())
                informative = message->informativeText();
            for (QAbstractButton* button : message->buttons()) {
                if (button->text() == QStringLiteral("&Choose Which Row's Tones…"))
                    button->click();
            }
            return true;
        });
        QVERIFY(m_window->openPlan(path));
        QCOMPARE(asked, 2);
        QVERIFY2(!informative.contains(QStringLiteral("--")), qPrintable(informative));
        QVERIFY2(informative.contains(QStringLiteral("name the row")), qPrintable(informative));
        QCOMPARE(form().MEdChannel[1]->text(), QStringLiteral("432.2000"));
    }

    // OPEN on a port that leads to a network server that never answers: the
    // window keeps dispatching its events (it repaints, and can be closed)
    // while the port connects, and says what it waits for and then why
    // the port did not open.
    void openOfASilentNetworkPortKeepsTheWindowLive()
    {
        SilentListener server; // connections are taken, never answered
        QVERIFY(server.port() != 0);
        const QString directory = QString::fromStdString(m_runtime.portDirectory());
        QVERIFY(QDir().mkpath(directory));
        QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString target = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port());
        QVERIFY(QFile::link(target, directory + QStringLiteral("/COM9")));
        const auto removeLink = qScopeGuard([directory] { QFile::remove(directory + QStringLiteral("/COM9")); });

        m_window = std::make_unique<MainWindow>(Edition::Bandwidth);
        m_window->show();
        form().cbxComm->selectItem(8);
        QStringList said;
        connect(&form(), &TfrmMain::activity, this, [&said](const QString& text) { said << text; });
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(50);
        QElapsedTimer clock;
        clock.start();
        ModalWatcher boxes;
        form().btnOpen->click();
        const qint64 waited = clock.elapsed();
        QVERIFY(!form().deviceFound());
        QVERIFY2(waited >= 500, "the server refused at once: nothing was waited for");
        // A tick every 50 ms: a window that blocked sees none while it waits.
        QVERIFY2(ticks >= waited / 250, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(waited)));
        QVERIFY2(!said.isEmpty() && said.first().startsWith(QStringLiteral("Opening "))
                     && said.first().contains(target),
                 qPrintable(said.join(QLatin1Char('|'))));
        QVERIFY2(said.last().contains(target) && said.last() != said.first(), qPrintable(said.join(QLatin1Char('|'))));
        const auto* bar = m_window->findChild<QStatusBar*>();
        QVERIFY(bar);
        QCOMPARE(bar->currentMessage(), said.last());
        QCOMPARE(form().lblStatus->text(), QStringLiteral("Device Not Found!"));
    }

    // Write and Verify tells its steps in the status bar, under the busy
    // cursor, and the window's client area stays where it was.
    void writeAndVerifyShowsItsSteps()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        form().MEdChannel[2]->setShapedText(QStringLiteral("433.2500"));
        QStringList steps;
        bool busyCursor = true;
        connect(&m_window->moduleCommands(), &modcfg::ui::ModuleCommands::activity, this, [&](const QString& text) {
            if (text.isEmpty())
                return;
            steps << text;
            busyCursor = busyCursor && QApplication::overrideCursor()
                && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
        });
        QVERIFY(boxOf([this] { m_window->moduleCommands().writeAndVerify(); }).startsWith(QStringLiteral("Written")));
        QStringList numbered;
        for (const QString& step : steps) {
            if (step.startsWith(QStringLiteral("Step ")))
                numbered << step.left(11);
        }
        numbered.removeDuplicates();
        QCOMPARE(numbered,
                 (QStringList{QStringLiteral("Step 1 of 4"), QStringLiteral("Step 2 of 4"),
                              QStringLiteral("Step 3 of 4"), QStringLiteral("Step 4 of 4")}));
        QVERIFY(steps.join(QLatin1Char('|')).contains(backupDir()));
        QVERIFY(busyCursor);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(form().geometry().size(), QSize(969, 596));
    }

    // Quit, Open Plan and Restore ask before they drop values the editor
    // holds that are neither written nor saved; once written they do not.
    void unwrittenEditsAreAskedFor()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        m_window->show();
        const auto asked = [this](const char* name, QMessageBox::StandardButton button) {
            QStringList kinds;
            ModalWatcher watcher([&](QWidget* box) {
                kinds << box->objectName();
                if (auto* message = qobject_cast<QMessageBox*>(box); message && message->button(button))
                    message->button(button)->click();
                return true;
            });
            run(name);
            return kinds;
        };
        QVERIFY(asked("actionOpenPlan", QMessageBox::Cancel).value(0) != QStringLiteral("DiscardBox"));
        form().MEdChannel[5]->setShapedText(QStringLiteral("436.5000"));
        QCOMPARE(asked("actionQuit", QMessageBox::Cancel), QStringList{QStringLiteral("DiscardBox")});
        QVERIFY(m_window->isVisible());
        QCOMPARE(asked("actionOpenPlan", QMessageBox::Cancel), QStringList{QStringLiteral("DiscardBox")});
        QCOMPARE(form().MEdChannel[5]->text(), QStringLiteral("436.5000"));
        QVERIFY(boxOf([this] { m_window->moduleCommands().writeAndVerify(); }).startsWith(QStringLiteral("Written")));
        QCOMPARE(asked("actionQuit", QMessageBox::Cancel), QStringList{});
        QVERIFY(!m_window->isVisible());
    }

    // The Volume menu marks the level the module took last, and only that:
    // a level the module did not answer stays unmarked.
    void volumeMarksTheLevelSet()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        const auto marked = [this] {
            QList<int> checked;
            for (int level = 0; level <= 4; ++level) {
                if (action(QByteArray("actionVolume" + QByteArray::number(level)).constData())->isChecked())
                    checked << level;
            }
            return checked;
        };
        QCOMPARE(marked(), QList<int>{});
        {
            ModalWatcher watcher;
            run("actionVolume3");
        }
        QCOMPARE(marked(), QList<int>{3});
        m_sim->setFault("no-reply");
        {
            ModalWatcher watcher;
            run("actionVolume1");
        }
        QCOMPARE(marked(), QList<int>{3});
    }

    // Help > Manual shows the manual page, from the build's own copy here.
    void manualShown()
    {
        m_window = std::make_unique<MainWindow>(Edition::Bandwidth);
        QString shown;
        ModalWatcher watcher([&shown](QWidget* box) {
            if (auto* page = box->findChild<QPlainTextEdit*>())
                shown = page->toPlainText();
            return true;
        });
        run("actionManual");
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(watcher.seen().first().objectName, QStringLiteral("ManualDialog"));
        QVERIFY2(shown.contains(QStringLiteral("Write and Verify")) && shown.contains(QStringLiteral("modcfg-bw")),
                 qPrintable(shown.left(400)));
    }

    // Write and Verify with a tone list showing no entry asks for the tone
    // and sends nothing.
    void writeAndVerifyAsksForAMissingTone()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        form().CheckBox3->click(); // RX CTCSS
        form().CbxRxCT->selectItem(-1);
        ModalWatcher watcher;
        QVERIFY(!m_window->moduleCommands().writeAndVerify());
        QCOMPARE(watcher.texts(),
                 QStringList{QStringLiteral("Please choose a %1 tone from the list.").arg(form().CheckBox3->text())});
        QVERIFY(m_sim->requests().empty());
    }

    // A module that goes silent on the write: the write request went out, so
    // the box says the module may hold part of it and offers the backup.
    void writeWithoutReplyOffersTheBackup()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        form().MEdChannel[4]->setShapedText(QStringLiteral("445.5000"));
        m_sim->setFault("fall-silent-on-write");
        BoxLook look;
        ModalWatcher watcher(look.recorder());
        QVERIFY(!m_window->moduleCommands().writeAndVerify());
        QCOMPARE(watcher.seen().size(), 1);
        QVERIFY2(watcher.texts().first().contains(QStringLiteral("may hold a partial write")),
                 qPrintable(watcher.texts().first()));
        QVERIFY(look.buttons.contains(QStringLiteral("&Restore This Backup")));
        QCOMPARE(backups().size(), 1);
        QVERIFY2(look.informative.contains(backups().first()), qPrintable(look.informative));
    }

    // Every command that changes the module leaves one record, named as the
    // settings say: the menu's commands with their outcome, the form's SET,
    // DEFAULT and Set Vol as sent (failed when the module did not answer).
    void everyModuleCommandLeavesARecord()
    {
        const QString store = m_home.filePath(QStringLiteral("records.sqlite"));
        qputenv("MODCFG_RECORDS", ("sqlite:" + store).toLocal8Bit());
        qputenv("MODCFG_OPERATOR", "bench-7");
        QSettings(QStringLiteral("modcfg"), QStringLiteral("modcfg"))
            .setValue(QStringLiteral("records/station"), QStringLiteral("station-2"));
        const auto restore = qScopeGuard([] {
            qunsetenv("MODCFG_RECORDS");
            qunsetenv("MODCFG_OPERATOR");
            QSettings(QStringLiteral("modcfg"), QStringLiteral("modcfg")).remove(QStringLiteral("records"));
        });
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        form().MEdChannel[4]->setShapedText(QStringLiteral("445.5000"));
        QVERIFY(boxOf([this] { m_window->moduleCommands().writeAndVerify(); }).startsWith(QStringLiteral("Written")));
        const QString backup = backupDir() + QLatin1Char('/') + backups().first();
        QVERIFY(boxOf([&] { m_window->moduleCommands().restoreBackup(backup); }).startsWith(QStringLiteral("Written")));
        QCOMPARE(boxOf([this] { form().btnSet->click(); }), QStringLiteral("Successfully set!"));
        QCOMPARE(boxOf([this] { run("actionVolume2"); }), QStringLiteral("Volume successfully set!"));
        QVERIFY(boxOf([this] { form().btnDefault->click(); }).startsWith(QStringLiteral("Default parameters")));
        QVERIFY(
            boxOf([this] { m_window->moduleCommands().writeAndVerify(); }).startsWith(QStringLiteral("The module")));
        {
            ModalWatcher yes(answer(QMessageBox::Yes));
            run("actionRestoreDefaults");
        }
        m_sim->setFault("fall-silent-on-write");
        {
            ModalWatcher failed;
            form().btnSet->click();
        }
        m_window.reset(); // what is still queued for the store is kept first

        std::vector<modcfg::records::ProductionRecord> kept;
        modcfg::records::RecordStore(modcfg::records::StoreUrl::parse("sqlite:" + store.toStdString()),
                                     modcfg::records::RecordStore::Access::Read)
            .each([&kept](const modcfg::records::ProductionRecord& r) { kept.push_back(r); });
        QStringList outcomes;
        for (const auto& r : kept) {
            QCOMPARE(r.program, std::string("modcfg-bw"));
            QCOMPARE(r.station, std::string("station-2"));
            QCOMPARE(r.operatorName, std::string("bench-7"));
            QCOMPARE(r.port, "COM" + std::to_string(kPort));
            QVERIFY(!r.device.empty() && !r.id.empty() && !r.time.empty());
            outcomes << QString::fromStdString(r.command + " " + r.result + " " + r.code + " " + r.changed);
            if (r.command == "write" && r.result == "verified") {
                QVERIFY(r.changed.find("tx") != std::string::npos);
                QCOMPARE(r.model, std::string("KV100"));
                QCOMPARE(r.backupSha256.size(), std::size_t{64});
            }
            if (r.command == "reset" || r.command == "restore-backup")
                QVERIFY2(!r.backup.empty() && QFileInfo::exists(QString::fromStdString(r.backup)), r.backup.c_str());
            if (r.command == "restore-backup")
                QCOMPARE(QString::fromStdString(r.planName), QFileInfo(backup).fileName());
            if (r.command == "set" || r.command == "write")
                QCOMPARE(r.planSha256.size(), std::size_t{64});
            if (r.command == "default")
                QCOMPARE(r.planName, std::string("factory defaults"));
        }
        outcomes.sort();
        QCOMPARE(outcomes.size(), 8);
        QCOMPARE(outcomes.filter(QRegularExpression(QStringLiteral("^write verified ok \\S"))).size(), 1);
        QCOMPARE(outcomes.filter(QStringLiteral("write held ok")).size(), 1);
        QCOMPARE(outcomes.filter(QStringLiteral("set sent ok")).size(), 1);
        QCOMPARE(outcomes.filter(QStringLiteral("set failed no_reply")).size(), 1);
        QCOMPARE(outcomes.filter(QStringLiteral("volume sent ok volume=2")).size(), 1);
        QCOMPARE(outcomes.filter(QStringLiteral("default sent ok")).size(), 1);
        QCOMPARE(outcomes.filter(QStringLiteral("reset verified ok")).size(), 1);
        QCOMPARE(outcomes.filter(QStringLiteral("restore-backup verified ok")).size(), 1);
    }

    // A store that cannot be reached holds no window: the record waits in the
    // spool and the status bar says so.
    void recordsNotStoredAreTold()
    {
        const auto restore = qScopeGuard([] { qunsetenv("MODCFG_RECORDS"); });
        qputenv("MODCFG_RECORDS", "postgresql://modcfg@127.0.0.1:1/records");
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        QCOMPARE(boxOf([this] { run("actionVolume1"); }), QStringLiteral("Volume successfully set!"));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->statusBar()->currentMessage().contains(QStringLiteral("waits in")), 20000);
        const QString told = m_window->statusBar()->currentMessage();
        QVERIFY2(told.contains(QStringLiteral("spool.sqlite")) && !told.contains(QStringLiteral("modcfgctl")),
                 qPrintable(told));
        QCOMPARE(m_window->statusBar()->toolTip(), told);
        QCOMPARE(QAccessible::queryAccessibleInterface(m_window->statusBar())->text(QAccessible::Name), told);
        m_window.reset();
        const auto url = modcfg::records::StoreUrl::parse("postgresql://modcfg@127.0.0.1:1/records");
        const auto waiting = modcfg::records::RecordSpool(modcfg::records::defaultSpoolPath()).pending(url.key());
        QCOMPARE(waiting.size(), std::size_t{1});
        QCOMPARE(waiting.front().changed, std::string("volume=1"));
        modcfg::records::RecordSpool(modcfg::records::defaultSpoolPath()).remove(waiting.front().id);
    }

    // A store that takes connections and never answers is tried once for an
    // operation: the window keeps its records from one operation to the next.
    void silentStoreTriedOncePerOperation()
    {
        SilentListener server;
        QVERIFY(server.port() != 0);
        const QString store
            = QStringLiteral("postgresql://modcfg@127.0.0.1:%1/records?connect_timeout=2").arg(server.port());
        const auto restore = qScopeGuard([] { qunsetenv("MODCFG_RECORDS"); });
        qputenv("MODCFG_RECORDS", store.toUtf8());
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        QCOMPARE(boxOf([this] { run("actionVolume1"); }), QStringLiteral("Volume successfully set!"));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->statusBar()->currentMessage().contains(QStringLiteral("waits in")), 20000);
        m_window.reset();
        QCOMPARE(server.takeConnections(), 1);
        const auto url = modcfg::records::StoreUrl::parse(store.toStdString());
        modcfg::records::RecordSpool spool(modcfg::records::defaultSpoolPath());
        for (const auto& waiting : spool.pending(url.key()))
            spool.remove(waiting.id);
    }

    // A store setting that cannot be used is an error box that says why and
    // where the setting comes from, and never shows a password it holds.
    void unusableRecordSettingIsTold_data()
    {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("why");
        QTest::newRow("environment") << QByteArray("postgresql://modcfg:secret@127.0.0.1:99999/records") << QString()
                                     << QStringLiteral("the environment variable MODCFG_RECORDS")
                                     << QStringLiteral("the port is no number");
        QTest::newRow("settings file") << QByteArray() << QStringLiteral("mysql://modcfg:secret@bench/records")
                                       << m_home.path() + QStringLiteral("/config/modcfg/modcfg.conf")
                                       << QStringLiteral("Use sqlite:PATH");
    }
    void unusableRecordSettingIsTold()
    {
        QFETCH(QByteArray, environment);
        QFETCH(QString, configured);
        QFETCH(QString, origin);
        QFETCH(QString, why);
        QSettings settings(QStringLiteral("modcfg"), QStringLiteral("modcfg"));
        const auto restore = qScopeGuard([&settings] {
            qunsetenv("MODCFG_RECORDS");
            settings.remove(QStringLiteral("records"));
        });
        qputenv("MODCFG_RECORDS", environment);
        settings.setValue(QStringLiteral("records/store"), configured);
        settings.sync();
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        QStringList texts;
        {
            ModalWatcher boxes;
            run("actionVolume1");
            QTRY_VERIFY2_WITH_TIMEOUT(boxes.texts().size() >= 2, qPrintable(boxes.texts().join(QLatin1Char('|'))),
                                      10000);
            texts = boxes.texts();
        }
        const QStringList told = texts.filter(QStringLiteral("No production record was kept"));
        QVERIFY2(told.size() == 1, qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY2(told.front().contains(origin) && told.front().contains(why) && !told.front().contains("secret"),
                 qPrintable(told.front()));
    }

    // A reply that comes after the window stopped waiting is not taken for
    // the next command's: a Write and Verify started just before a timed-out
    // request's reply arrives lets it pass first.
    void lateReplyIsNotTakenForTheNext()
    {
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        form().Timer1->stop();
        form().MEdChannel[4]->setShapedText(QStringLiteral("445.5000"));
        constexpr int kLate = 1500;
        m_sim->setFault("delay-next", std::chrono::milliseconds(kLate));
        QElapsedTimer sent; // from when the module got the request answered late
        QTimer stamp;
        connect(&stamp, &QTimer::timeout, this, [&] {
            if (!m_sim->requests().empty() && !sent.isValid())
                sent.start();
        });
        stamp.start(1);
        {
            ModalWatcher watcher;
            QVERIFY(!m_window->moduleCommands().writeAndVerify());
            QVERIFY2(watcher.texts().value(0).contains(QStringLiteral("No reply")),
                     qPrintable(watcher.texts().join(QLatin1Char('|'))));
        }
        QVERIFY(sent.isValid());
        QVERIFY2(sent.elapsed() < kLate - 150, "the machine is too slow for this test's timing");
        // Started as the late reply comes: without the wait for it, it would be taken for this identify.
        modcfg::testsupport::dispatchUntil([&] { return sent.elapsed() >= kLate - 10; }, kLate);
        ModalWatcher watcher;
        const bool written = m_window->moduleCommands().writeAndVerify();
        QVERIFY2(written && watcher.texts().value(0).startsWith(QStringLiteral("Written and verified")),
                 qPrintable(watcher.texts().join(QLatin1Char('|'))));
        QCOMPARE(*moduleHolds(*m_sim, Edition::Bandwidth).tx[4], std::string("445.5000"));
    }

    // A command asked for while the window polls the module (its own
    // exchange is running, as when the click came during the poll) starts
    // once that exchange has ended: it is never dropped without a word.
    void commandDuringThePollStartsAfterIt_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QString>("said");
        QTest::newRow("Write and Verify") << QByteArray("actionWriteAndVerify") << "Written and verified";
        QTest::newRow("volume") << QByteArray("actionVolume1") << "Volume successfully set!";
    }
    void commandDuringThePollStartsAfterIt()
    {
        QFETCH(QByteArray, action);
        QFETCH(QString, said);
        startModule(Edition::Bandwidth, Edition::Bandwidth);
        openFound();
        form().Timer1->stop();
        form().MEdChannel[4]->setShapedText(QStringLiteral("445.5000"));
        m_sim->clearRequests();
        ModalWatcher watcher;
        form().link().FBusy = true;
        run(action.constData());
        QTest::qWait(100);
        QVERIFY(m_sim->requests().empty() && watcher.texts().isEmpty());
        form().link().FBusy = false;
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.texts().isEmpty(), 20000);
        // A reply too late on a loaded machine still shows the command ran.
        const QString text = watcher.texts().value(0);
        QVERIFY2(text.startsWith(said) || text.contains(QStringLiteral("No reply")), qPrintable(text));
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
