#include "MainWindow.h"

#include "AppTitle.h"
#include "BackupsDialog.h"
#include "ChannelTableDialog.h"
#include "ChirpOptionsDialog.h"
#include "EditorPlan.h"
#include "ErrorReport.h"
#include "ModuleCommands.h"
#include "PlanCommands.h"
#include "PlanFile.h"
#include "UMainForm.h"
#include "WindowRecords.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

// Outside any namespace, as the resource system requires.
static void initIcons()
{
    Q_INIT_RESOURCE(icons);
}

namespace modcfg::ui {

using modcfg::widgets::runHandler;

namespace {

constexpr int kRecentCount = 8;
const QString kRecentKey = QStringLiteral("recentPlans");

// Recent plans are kept in ~/.config/modcfg/modcfg.conf for both programs.
std::unique_ptr<QSettings> settings()
{
    return std::make_unique<QSettings>(QStringLiteral("modcfg"), QStringLiteral("modcfg"));
}

// A plan format the Open and Save Plan dialogs offer, as their filter names it.
struct PlanFilter {
    plan::Format format;
    QString text; // "JSON plans (*.json)"
};

QString patternsOf(const std::vector<std::string>& extensions)
{
    QStringList patterns;
    for (const std::string& extension : extensions)
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    patterns.removeDuplicates();
    return patterns.join(QLatin1Char(' '));
}

// The formats the format table offers in the window, in its order.
std::vector<PlanFilter> planFilters()
{
    std::vector<PlanFilter> filters;
    for (const plan::Format& format : plan::allFormats()) {
        if (!format.dialogFilter().empty())
            filters.push_back({format,
                               QString::fromStdString(format.dialogFilter()) + QStringLiteral(" (")
                                   + patternsOf(format.extensions()) + QLatin1Char(')')});
    }
    return filters;
}

QString joinedFilters(const std::vector<PlanFilter>& filters)
{
    QStringList texts;
    for (const PlanFilter& filter : filters)
        texts << filter.text;
    return texts.join(QStringLiteral(";;"));
}

// Every extension of the offered formats: "*.json *.csv".
QString offeredPatterns(const std::vector<PlanFilter>& filters)
{
    std::vector<std::string> extensions;
    for (const PlanFilter& filter : filters) {
        const std::vector<std::string> more = filter.format.extensions();
        extensions.insert(extensions.end(), more.begin(), more.end());
    }
    return patternsOf(extensions);
}

// The one local file among dropped URLs, or nothing.
QString droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return {};
    const QUrl url = data->urls().constFirst();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// The sizes a title bar or task switcher shows; larger ones come from the
// icon theme through the desktop entry. Each is read as PNG only: an image
// reader that may detect the format loads every image format plugin first.
QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QImageReader reader(QStringLiteral(":/icons/modcfg-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

// The manual page as text: in a development build the build's own copy, else
// the installed page; "" when there is none or no man program to show it.
QString manualText(const QString& program)
{
    QString page;
#ifdef MODCFG_BUILD_MANUAL
    if (QFileInfo::exists(QStringLiteral(MODCFG_BUILD_MANUAL)))
        page = QStringLiteral(MODCFG_BUILD_MANUAL);
#endif
    QProcess man;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    environment.remove(QStringLiteral("MAN_KEEP_FORMATTING"));
    man.setProcessEnvironment(environment);
    man.start(QStringLiteral("man"),
              page.isEmpty() ? QStringList{QStringLiteral("-P"), QStringLiteral("cat"), program}
                             : QStringList{QStringLiteral("-P"), QStringLiteral("cat"), QStringLiteral("-l"), page});
    if (!man.waitForFinished(10000) || man.exitStatus() != QProcess::NormalExit || man.exitCode() != 0) {
        man.kill();
        return {};
    }
    return QString::fromLocal8Bit(man.readAllStandardOutput());
}

} // namespace

MainWindow::MainWindow(modcfg::Edition edition, QWidget* parent)
    : QMainWindow(parent), m_form(new TfrmMain(edition)), m_module(new ModuleCommands(*m_form, this)),
      m_records(new WindowRecords(*m_form, recordSetting(*settings()), this)), m_plans(new PlanCommands(*m_form, this))
{
    setObjectName(QStringLiteral("MainWindow"));
    setCentralWidget(m_form);
    setAcceptDrops(true);
    m_plans->setChirpOptions([this](const QString& path) -> std::optional<std::optional<int>> {
        ChirpOptionsDialog dialog(path, m_form);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.tonesFrom();
    });
    connect(m_plans, &PlanCommands::planOpened, this, &MainWindow::remember);
    connect(m_plans, &PlanCommands::planOpened, this,
            [this](const QString& path) { showActivity(tr("Opened the plan %1.").arg(path)); });
    connect(m_form, &TfrmMain::activity, this, &MainWindow::showActivity);
    connect(m_form, &TfrmMain::editorStored, this, &MainWindow::keepEditorValues);
    connect(m_plans, &PlanCommands::planApplied, this, &MainWindow::keepEditorValues);
    connect(m_module, &ModuleCommands::written, this, &MainWindow::keepEditorValues);
    connect(m_module, &ModuleCommands::activity, this, &MainWindow::showActivity);
    connect(m_module, &ModuleCommands::runningChanged, this, &MainWindow::updateModuleActions);
    m_module->setRecords(m_records);
    connect(m_records, &WindowRecords::warning, this, &MainWindow::showActivity);
    connect(m_records, &WindowRecords::error, this, [this](const QString& text) {
        showActivity(text);
        if (!m_form->closing())
            modcfg::widgets::showErrorText(text, this);
    });
    createMenus();
    // OPEN's own handler runs first: its READ is done when a waiting plan is applied.
    connect(m_form->btnOpen, &QPushButton::clicked, this, [this] { handle([this] { m_plans->applyPending(); }); });
    m_form->p1->installEventFilter(this);
    updateModuleActions();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

MainWindow::~MainWindow() = default;

template <class Body> void MainWindow::handle(Body&& body)
{
    runHandler(std::forward<Body>(body), m_form, [this] { return !m_form->closing(); });
}

// Commands run from the event queue once the menu has closed and trigger()
// has returned: their exchanges and boxes do not keep the caller (a
// shortcut, a screen reader's action) waiting.
QAction* MainWindow::addAction(QMenu* menu, const char* name, const QString& text, const QKeySequence& keys)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(keys);
    return action;
}

void MainWindow::createMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    connect(
        addAction(file, "actionOpenPlan", tr("&Open Plan…"), QKeySequence(QStringLiteral("Ctrl+O"))),
        &QAction::triggered, this, [this] { handle([this] { chooseAndOpen(); }); }, Qt::QueuedConnection);
    connect(
        addAction(file, "actionSavePlanAs", tr("Save Plan &As…"), QKeySequence(QStringLiteral("Ctrl+S"))),
        &QAction::triggered, this, [this] { handle([this] { chooseAndSave(); }); }, Qt::QueuedConnection);
    m_recent = file->addMenu(tr("&Recent Plans"));
    m_recent->setObjectName(QStringLiteral("menuRecentPlans"));
    rebuildRecent();
    file->addSeparator();
    connect(
        addAction(file, "actionQuit", tr("&Quit"), QKeySequence(QStringLiteral("Ctrl+Q"))), &QAction::triggered, this,
        [this] {
            if (mayDiscardEdits())
                close();
        },
        Qt::QueuedConnection);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    connect(
        addAction(edit, "actionChannelTable", tr("&Channel Table…"), QKeySequence(QStringLiteral("Ctrl+T"))),
        &QAction::triggered, this, [this] { handle([this] { showChannelTable(); }); }, Qt::QueuedConnection);

    createModuleMenu();

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    connect(
        addAction(help, "actionManual", tr("&Manual"), QKeySequence(QStringLiteral("F1"))), &QAction::triggered, this,
        [this] { handle([this] { showManual(); }); }, Qt::QueuedConnection);
    connect(
        addAction(help, "actionAbout", tr("&About")), &QAction::triggered, this,
        [this] { handle([this] { showAbout(); }); }, Qt::QueuedConnection);
}

void MainWindow::createModuleMenu()
{
    QMenu* module = menuBar()->addMenu(tr("&Module"));
    QAction* read = addAction(module, "actionRead", tr("&Read"), QKeySequence(QStringLiteral("F5")));
    connect(
        read, &QAction::triggered, this,
        [this] {
            handle([this] {
                if (m_form->btnRead->isEnabled())
                    m_form->btnRead->click();
            });
        },
        Qt::QueuedConnection);
    QAction* write = addAction(module, "actionWriteAndVerify", tr("&Write and Verify…"),
                               QKeySequence(QStringLiteral("Ctrl+Shift+W")));
    connect(
        write, &QAction::triggered, this, [this] { handle([this] { m_module->writeAndVerify(); }); },
        Qt::QueuedConnection);
    QAction* defaults = addAction(module, "actionRestoreDefaults", tr("Restore &Defaults…"));
    connect(
        defaults, &QAction::triggered, this, [this] { handle([this] { m_module->restoreDefaults(); }); },
        Qt::QueuedConnection);
    QMenu* volume = module->addMenu(tr("&Volume"));
    volume->setObjectName(QStringLiteral("menuVolume"));
    // The level the module took last in this run is checked; choosing an
    // item checks nothing by itself.
    const auto markVolume = [volume](std::optional<int> set) {
        const QList<QAction*> levels = volume->actions();
        for (int index = 0; index < levels.size(); ++index)
            levels.at(index)->setChecked(set == index);
    };
    connect(m_form, &TfrmMain::volumeSet, volume, [this, markVolume](int index) {
        m_volumeSet = index;
        markVolume(index);
    });
    for (int level = 0; level < m_form->CbxVol->count(); ++level) {
        const QByteArray name = "actionVolume" + QByteArray::number(level);
        QAction* action = addAction(volume, name.constData(), QStringLiteral("&%1").arg(level));
        action->setCheckable(true);
        connect(action, &QAction::triggered, volume, [this, markVolume] { markVolume(m_volumeSet); });
        connect(
            action, &QAction::triggered, this, [this, level] { handle([this, level] { m_module->setVolume(level); }); },
            Qt::QueuedConnection);
    }
    module->addSeparator();
    QAction* backups = addAction(module, "actionBackups", tr("&Backups…"), QKeySequence(QStringLiteral("Ctrl+B")));
    connect(
        backups, &QAction::triggered, this, [this] { handle([this] { showBackups(); }); }, Qt::QueuedConnection);
    m_moduleActions = {read, write, defaults, volume->menuAction(), backups};
}

// The module commands follow the editor: usable while a module is found
// and no command of the menu runs.
void MainWindow::updateModuleActions()
{
    const bool enabled = m_form->p1->isEnabled() && !m_module->running();
    for (QAction* action : m_moduleActions)
        action->setEnabled(enabled);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_form->p1 && event->type() == QEvent::EnabledChange)
        updateModuleActions();
    return QMainWindow::eventFilter(watched, event);
}

// The title bar and the task switcher take the program's icon a moment
// after the window has first painted: that paint waits for no icon files.
bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Paint && m_iconPending) {
        m_iconPending = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                initIcons();
                setWindowIcon(programIcon());
            },
            Qt::QueuedConnection);
    }
    return QMainWindow::event(event);
}

bool MainWindow::openPlan(const QString& path)
{
    bool opened = false;
    handle([&] { opened = m_plans->openPlan(path); });
    return opened;
}

void MainWindow::remember(const QString& path)
{
    QStringList recent = recentPlans();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    recent.removeAll(absolute);
    recent.prepend(absolute);
    while (recent.size() > kRecentCount)
        recent.removeLast();
    settings()->setValue(kRecentKey, recent);
    rebuildRecent();
}

// The list is cut when it is read: a configuration file may hold any number.
QStringList MainWindow::recentPlans()
{
    QStringList recent = settings()->value(kRecentKey).toStringList();
    if (recent.size() > kRecentCount)
        recent.erase(recent.begin() + kRecentCount, recent.end());
    return recent;
}

void MainWindow::rebuildRecent()
{
    m_recent->clear();
    const QStringList recent = recentPlans();
    for (int index = 0; index < recent.size(); ++index) {
        const QString path = recent.at(index);
        QAction* action = m_recent->addAction(QStringLiteral("&%1 %2").arg(index + 1).arg(QFileInfo(path).fileName()));
        action->setToolTip(path);
        connect(
            action, &QAction::triggered, this, [this, path] { openPlan(path); }, Qt::QueuedConnection);
    }
    m_recent->setEnabled(!recent.isEmpty());
}

void MainWindow::keepEditorValues()
{
    m_kept = planFromEditor(*m_form);
}

// Asks before our own commands replace values that are in neither the module
// nor a plan file.
bool MainWindow::mayDiscardEdits()
{
    if (!m_form->deviceFound() || !m_kept || planFromEditor(*m_form) == *m_kept)
        return true;
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kAppTitle),
                    tr("The editor holds values that are neither written to the module nor saved in a plan."),
                    QMessageBox::Discard | QMessageBox::Cancel, m_form);
    box.setObjectName(QStringLiteral("DiscardBox"));
    box.setInformativeText(tr("Discard them?"));
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Discard;
}

void MainWindow::chooseAndOpen()
{
    if (!mayDiscardEdits())
        return;
    const std::vector<PlanFilter> filters = planFilters();
    const QString path = QFileDialog::getOpenFileName(m_form, tr("Open Plan"), QString(),
                                                      tr("Plans and CSV files (%1)").arg(offeredPatterns(filters))
                                                          + QStringLiteral(";;") + joinedFilters(filters));
    if (!path.isEmpty())
        m_plans->openPlan(path);
}

void MainWindow::chooseAndSave()
{
    const std::vector<PlanFilter> filters = planFilters();
    QString chosen = filters.front().text;
    QString path = QFileDialog::getSaveFileName(m_form, tr("Save Plan As"), QString(), joinedFilters(filters), &chosen);
    if (path.isEmpty())
        return;
    const auto filter = std::find_if(filters.begin(), filters.end(),
                                     [&chosen](const PlanFilter& f) { return f.text == chosen; });
    const plan::Format format = (filter == filters.end() ? filters.front() : *filter).format;
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + QString::fromStdString(format.extensions().front());
    if (m_plans->savePlan(path, format)) {
        keepEditorValues();
        remember(path);
        showActivity(tr("Saved the plan %1.").arg(path));
    }
}

void MainWindow::showBackups()
{
    if (!m_form->deviceFound())
        return;
    if (ModuleCommands::backupDirectory().isEmpty()) {
        modcfg::widgets::showErrorText(tr("There is no folder for backups: this user has no home folder."), m_form);
        return;
    }
    BackupsDialog dialog(ModuleCommands::backupDirectory(), m_form->EdtModel->text(), planFromEditor(*m_form), m_form);
    if (dialog.exec() == QDialog::Accepted && !dialog.chosenPath().isEmpty() && mayDiscardEdits())
        restoreBackup(dialog.chosenPath());
}

bool MainWindow::restoreBackup(const QString& path)
{
    bool restored = false;
    handle([&] { restored = m_module->restoreBackup(path); });
    return restored;
}

// The status bar below the client area is made on its first message, so that
// the window starts as the designed client area under the menu bar; from then
// on the window is taller by its height.
void MainWindow::showActivity(const QString& text)
{
    if (text.isEmpty() && !findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    statusBar()->showMessage(text);
    statusBar()->setToolTip(text);        // the whole of a text wider than the window
    statusBar()->setAccessibleName(text); // what a screen reader's "read the status bar" says
    statusBar()->repaint();
}

// Built on first use: the program starts without it.
void MainWindow::showChannelTable()
{
    if (!m_channelTable)
        m_channelTable = new ChannelTableDialog(*m_form, *m_module, this);
    m_channelTable->show();
    m_channelTable->raise();
    m_channelTable->activateWindow();
}

void MainWindow::showManual()
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString text = manualText(program);
    if (text.isEmpty()) {
        QMessageBox::information(m_form, tr("Manual"),
                                 tr("The manual of %1 is not installed on this computer.").arg(program));
        return;
    }
    QDialog dialog(m_form);
    dialog.setObjectName(QStringLiteral("ManualDialog"));
    dialog.setWindowTitle(tr("%1 Manual").arg(program));
    auto* page = new QPlainTextEdit(text, &dialog);
    page->setReadOnly(true);
    page->setAccessibleName(tr("Manual"));
    page->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(page);
    layout->addWidget(buttons);
    dialog.resize(700, 560);
    dialog.exec();
}

void MainWindow::showAbout()
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QMessageBox::about(m_form, tr("About %1").arg(program),
                       tr("<p><b>%1</b> %2</p><p>Reads and writes the settings of a radio transceiver module "
                          "over a serial port.</p><p>MIT licence.</p><p>Built with Qt %3, running with Qt %4.</p>")
                           .arg(program, QStringLiteral(MODCFG_VERSION), QStringLiteral(QT_VERSION_STR),
                                QString::fromLatin1(qVersion())));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened from the event queue: the drag source is not kept waiting by a box.
    QMetaObject::invokeMethod(
        this, [this, path] { openPlan(path); }, Qt::QueuedConnection);
}

// The client area's own close comes first: it stops the poll and dismisses
// its boxes, and a waiting transaction ends on its own.
void MainWindow::closeEvent(QCloseEvent* event)
{
    m_form->close();
    QMainWindow::closeEvent(event);
}

} // namespace modcfg::ui
