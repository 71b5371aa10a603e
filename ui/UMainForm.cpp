/*
 * Builds the main window, connects its controls to their handlers and governs how it closes.
 * Button, box, label and timer events all pass through handle, which catches a handler's errors
 * and shows them while the window is open. closeEvent sets m_closing, which ShowMsg and handle
 * consult before showing a box. The link lives from FormCreate to FormDestroy.
 */
#include "UMainForm.h"

#include "AppTitle.h"
#include "Controls.h"
#include "EditCombo.h"
#include "ErrorReport.h"
#include "FreqEdit.h"
#include "Shell.h"
#include "UComm.h"
#include "UMsg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

using modcfg::widgets::ClickLabel;
using modcfg::widgets::openInBrowser;
using modcfg::widgets::runHandler;
using modcfg::widgets::shellOpenDocument;

// Q_INIT_RESOURCE must be used outside any namespace, hence this function at file scope; the
// constructor calls it before showPictures.
static void initPictures()
{
    Q_INIT_RESOURCE(pictures);
}

// The order matters: the controls must exist before they are filled and bound. FLink is created
// only in FormCreate, so no earlier step may call link(), which dereferences it.
TfrmMain::TfrmMain(modcfg::Edition edition, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_edition(edition)
{
    initPictures();
    setUpForm();
    showPictures();
    showBranding();
    fillLists();
    applyEdition();
    collectChannelFields();
    createTimer();
    setLamp(false);
    nameControls();
    bindEvents();
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
}

void TfrmMain::FormCreate()
{
    FLink = std::make_unique<TKVComm>();
    LoadDefaults();
    SetEditorEnabled(false);
}

void TfrmMain::FormDestroy()
{
    FLink.reset();
}

// An event handler's errors are shown in the error box, but not once the
// window is closing: after a close no box of any kind appears.
template <class Body> void TfrmMain::handle(Body&& body)
{
    runHandler(std::forward<Body>(body), this, [this] { return !m_closing; });
}

template <class Handler> void TfrmMain::bind(QPushButton* button, Handler handler)
{
    connect(button, &QPushButton::clicked, this,
            [this, button, handler] { handle([&] { (this->*handler)(button); }); });
}

void TfrmMain::bindEvents()
{
    bind(btnOpen, &TfrmMain::btnOpenClick);
    bind(btnRead, &TfrmMain::btnReadClick);
    bind(btnSet, &TfrmMain::btnSetClick);
    bind(btnDefault, &TfrmMain::btnDefaultClick);
    bind(VolSet, &TfrmMain::VolSetClick);
    bind(btnHelp, &TfrmMain::btnHelpClick);

    const std::pair<QCheckBox*, void (TfrmMain::*)(QObject*)> boxes[] = {
        {CheckBox1, &TfrmMain::CheckBox1Click},
        {CheckBox2, &TfrmMain::CheckBox2Click},
        {CheckBox3, &TfrmMain::CheckBox3Click},
        {CheckBox4, &TfrmMain::CheckBox4Click},
    };
    // toggled also fires when code changes a box, as showTone does, not just on a click. The init
    // captures copy the pointers, which outlive the local array.
    for (const auto& [box, handler] : boxes) {
        connect(box, &QCheckBox::toggled, this,
                [this, box = box, handler = handler] { handle([&] { (this->*handler)(box); }); });
    }
    connect(Label14, &ClickLabel::clicked, this, [this] { handle([&] { Label14Click(Label14); }); });
    connect(Label23, &ClickLabel::clicked, this, [this] { handle([&] { Label23Click(Label23); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { handle([&] { Timer1Timer(Timer1); }); });
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Centres on the first show only, so a window hidden and shown again stays where the user
    // moved it. A 400 by 300 frame on a free area of 1920 by 1040 at 0,0 lands at 760,370.
    if (m_centred || !isWindow())
        return;
    m_centred = true;
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// Closing ends the program at any moment: a waiting transaction finishes on
// its own within its polls, open boxes are dismissed and nothing new is shown
// or sent. The port is closed when the window is destroyed.
void TfrmMain::closeEvent(QCloseEvent* event)
{
    // Set before the dialogs are rejected: reject() lets their exec() calls return, and the code
    // that resumes there must already see the window closing.
    m_closing = true;
    Timer1->stop();
    for (QDialog* dialog : findChildren<QDialog*>()) {
        if (dialog->isVisible())
            dialog->reject();
    }
    event->accept();
}

void TfrmMain::ShowMsg(const QString& text)
{
    if (m_closing)
        return;
    auto box = std::make_unique<TfrmMsg>(this);
    box->lblMsg->setText(text);
    box->setWindowTitle(QStringLiteral("PC_ORVEN7"));
    box->exec();
}

void TfrmMain::ShowFailed()
{
    ShowMsg(QStringLiteral("Operation failed!"));
}

void TfrmMain::btnHelpClick(QObject*)
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // completeBaseName drops only the last suffix: tool.v2.exe opens tool.v2.pdf from the
    // program's own directory.
    shellOpenDocument(program.absolutePath() + QLatin1Char('/') + program.completeBaseName() + QStringLiteral(".pdf"));
}

void OpenUrl(const QString& address)
{
    openInBrowser(address);
}

void TfrmMain::Label14Click(QObject*)
{
    // The label's visible text is itself the address opened, so changing the caption changes the
    // link.
    OpenUrl(Label14->text());
}

void TfrmMain::Label23Click(QObject*)
{
    OpenUrl(Label23->text());
}
