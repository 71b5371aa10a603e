#include "MainWindow.h"

#include "AppTitle.h"
#include "BackupsDialog.h"
#include "ChannelTableDialog.h"
#include "ChirpOptionsDialog.h"
#include "ErrorReport.h"
#include "ModuleCommands.h"
#include "PlanCommands.h"
#include "PlanFile.h"
#include "UMainForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

#include <memory>

// Outside any namespace, as the resource system requires.
static void initIcons()
{
    Q_INIT_RESOURCE(icons);
}

namespace modcfg::ui {

using modcfg::widgets::runHandler;
using modcfg::widgets::showErrorText;

namespace {

constexpr int kRecentCount = 8;
const QString kRecentKey = QStringLiteral("recentPlans");

// Recent plans are kept in ~/.config/modcfg/modcfg.conf for both programs.
std::unique_ptr<QSettings> settings()
{
    return std::make_unique<QSettings>(QStringLiteral("modcfg"), QStringLiteral("modcfg"));
}

const QString kJsonFilter = QStringLiteral("JSON plans (*.json)");
const QString kChirpFilter = QStringLiteral("CHIRP CSV files (*.csv)");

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

} // namespace

MainWindow::MainWindow(modcfg::Edition edition, QWidget* parent)
    : QMainWindow(parent), m_form(new TfrmMain(edition)), m_module(new ModuleCommands(*m_form, this)),
      m_plans(new PlanCommands(*m_form, this))
{
    initIcons();
    setObjectName(QStringLiteral("MainWindow"));
    setCentralWidget(m_form);
    setAcceptDrops(true);
    setWindowIcon(programIcon());
    m_plans->setChirpOptions([this](const QString& path) -> std::optional<std::optional<int>> {
        ChirpOptionsDialog dialog(path, m_form);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.tonesFrom();
    });
    connect(m_plans, &PlanCommands::planOpened, this, &MainWindow::remember);
    connect(m_module, &ModuleCommands::runningChanged, this, &MainWindow::updateModuleActions);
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
    connect(addAction(file, "actionQuit", tr("&Quit"), QKeySequence(QStringLiteral("Ctrl+Q"))), &QAction::triggered,
            this, &QWidget::close);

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
    for (int level = 0; level < m_form->CbxVol->count(); ++level) {
        const QByteArray name = "actionVolume" + QByteArray::number(level);
        QAction* action = addAction(volume, name.constData(), QStringLiteral("&%1").arg(level));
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

bool MainWindow::openPlan(const QString& path)
{
    bool opened = false;
    handle([&] { opened = m_plans->openPlan(path); });
    return opened;
}

void MainWindow::remember(const QString& path)
{
    const auto store = settings();
    QStringList recent = store->value(kRecentKey).toStringList();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    recent.removeAll(absolute);
    recent.prepend(absolute);
    while (recent.size() > kRecentCount)
        recent.removeLast();
    store->setValue(kRecentKey, recent);
    rebuildRecent();
}

void MainWindow::rebuildRecent()
{
    m_recent->clear();
    const QStringList recent = settings()->value(kRecentKey).toStringList();
    for (int index = 0; index < recent.size(); ++index) {
        const QString path = recent.at(index);
        QAction* action = m_recent->addAction(QStringLiteral("&%1 %2").arg(index + 1).arg(QFileInfo(path).fileName()));
        action->setToolTip(path);
        connect(
            action, &QAction::triggered, this, [this, path] { openPlan(path); }, Qt::QueuedConnection);
    }
    m_recent->setEnabled(!recent.isEmpty());
}

void MainWindow::chooseAndOpen()
{
    const QString path = QFileDialog::getOpenFileName(m_form, tr("Open Plan"), QString(),
                                                      kJsonFilter + QStringLiteral(";;") + kChirpFilter
                                                          + QStringLiteral(";;")
                                                          + tr("Plans and CSV files (*.json *.csv)"));
    if (!path.isEmpty())
        m_plans->openPlan(path);
}

void MainWindow::chooseAndSave()
{
    QString filter = kJsonFilter;
    QString path = QFileDialog::getSaveFileName(m_form, tr("Save Plan As"), QString(),
                                                kJsonFilter + QStringLiteral(";;") + kChirpFilter, &filter);
    if (path.isEmpty())
        return;
    const bool chirp = filter == kChirpFilter;
    const QString suffix = chirp ? QStringLiteral(".csv") : QStringLiteral(".json");
    if (QFileInfo(path).suffix().isEmpty())
        path += suffix;
    if (m_plans->savePlan(path, chirp ? plan::Format::ChirpCsv : plan::Format::Json))
        remember(path);
}

void MainWindow::showBackups()
{
    if (!m_form->deviceFound())
        return;
    BackupsDialog dialog(ModuleCommands::backupDirectory(), m_form->EdtModel->text(), m_form);
    if (dialog.exec() == QDialog::Accepted && !dialog.chosenPath().isEmpty())
        restoreBackup(dialog.chosenPath());
}

bool MainWindow::restoreBackup(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showErrorText(tr("Cannot read the backup %1: %2.").arg(path, file.errorString()), m_form);
        return false;
    }
    plan::Diagnostics diagnostics;
    const plan::ChannelPlan backup = plan::readPlan(file.readAll().toStdString(), plan::Format::Json,
                                                    path.toStdString(), diagnostics);
    if (plan::hasErrors(diagnostics)) {
        showErrorText(tr("The backup %1 cannot be read; nothing was sent.").arg(path), m_form);
        return false;
    }
    bool restored = false;
    handle([&] { restored = m_module->writePlan(backup); });
    return restored;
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
    if (!QDesktopServices::openUrl(QUrl(QStringLiteral("man:%1(1)").arg(program))))
        QMessageBox::information(m_form, tr("Manual"),
                                 tr("The manual is the man page %1(1): run \"man %1\" in a terminal.").arg(program));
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
