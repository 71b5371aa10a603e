// The parameter commands (READ, SET, DEFAULT, Set Vol) and the connection
// life cycle (OPEN/CLOSE, identification, the 2-second poll).
#include "UMainForm.h"

#include "Commands.h"
#include "Controls.h"
#include "EditCombo.h"
#include "Latin1.h"
#include "Printable.h"
#include "UComm.h"

#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <utility>

using modcfg::ui::fromBytes;
using modcfg::ui::toBytes;

namespace {

// Disables a handler's own button while it runs and enables it again on
// every way out, an error included. A button of the editor whose state was
// switched meanwhile (a poll tick while the command's box was shown) follows
// the editor instead, so that a port closed in the meantime does not get a
// live command button back.
class ButtonHold {
public:
    explicit ButtonHold(QWidget* button, const TfrmMain::EditorState* editor = nullptr)
        : m_button(button), m_editor(editor), m_switchesAtStart(editor ? editor->switches : 0)
    {
        m_button->setEnabled(false);
    }
    ~ButtonHold()
    {
        const bool switched = m_editor && m_editor->switches != m_switchesAtStart;
        m_button->setEnabled(!switched || m_editor->enabled);
    }
    ButtonHold(const ButtonHold&) = delete;
    ButtonHold& operator=(const ButtonHold&) = delete;

private:
    QWidget* m_button;
    const TfrmMain::EditorState* m_editor;
    unsigned m_switchesAtStart;
};

} // namespace

// A CLOSE clicked while the exchange waited is carried out as soon as the
// exchange has ended, before its handler goes on (a refused nested request
// leaves it to the exchange that waits).
TfrmMain::Exchanged TfrmMain::exchange(const std::string& request)
{
    Exchanged result;
    result.answered = FLink->Transact(request);
    if (!FLink->FBusy && std::exchange(m_closeRequested, false)) {
        closeAfterExchange();
        result.portClosed = true;
    }
    return result;
}

// A module command's request, told before and after to whoever keeps
// records of what the module was sent.
bool TfrmMain::sendCommand(const QString& command, const std::string& request)
{
    emit moduleCommandStarted(command);
    const Exchanged sent = exchange(request);
    const bool taken = sent.answered && modcfg::isOkReply(FLink->ReplyText());
    QString failure;
    if (!sent.answered)
        failure = tr("No reply from the module.");
    else if (!taken)
        failure = tr("The module did not take the request: it answered %1.")
                      .arg(QString::fromStdString(modcfg::quoteBytes(FLink->ReplyText())));
    emit moduleCommandEnded(command, sent.answered, failure);
    return taken;
}

void TfrmMain::btnReadClick(QObject*)
{
    if (!canTalk())
        return;
    ButtonHold hold(btnRead, &m_editorState);
    m_readBlockSize.reset();
    const Exchanged read = exchange(modcfg::readRequest().bytes);
    if (!read.answered) {
        ShowFailed();
        return;
    }
    if (read.portClosed)
        return; // the closed port's editor keeps the default image
    m_readBlockSize = FLink->ReplyText().size();
    modcfg::ParamBlock block(m_edition);
    FLink->ReplyBlock(block);
    DecodeBlock(block);
    emit editorStored();
}

void TfrmMain::btnSetClick(QObject*)
{
    if (!canTalk())
        return;
    ButtonHold hold(btnSet, &m_editorState);
    const QString refusal = editionRefusal();
    if (!refusal.isEmpty()) {
        ShowMsg(refusal);
        return;
    }
    const QString missingTone = missingToneChoice();
    if (!missingTone.isEmpty()) {
        ShowMsg(missingTone);
        return;
    }
    if (sendCommand(QStringLiteral("set"), BuildWriteCommand())) {
        emit editorStored();
        ShowMsg(QStringLiteral("Successfully set!"));
    } else
        ShowFailed();
}

void TfrmMain::btnDefaultClick(QObject*)
{
    if (!canTalk())
        return;
    ButtonHold hold(btnDefault, &m_editorState);
    if (sendCommand(QStringLiteral("default"), modcfg::restoreDefaultsRequest().bytes)) {
        ShowMsg(QStringLiteral("Default parameters successfully!"));
        if (FLink->IsOpen())
            btnReadClick(btnRead);
    } else {
        ShowFailed();
    }
}

void TfrmMain::VolSetClick(QObject*)
{
    if (!canTalk())
        return;
    ButtonHold hold(VolSet, &m_editorState);
    if (sendCommand(QStringLiteral("volume"), modcfg::volumeRequest(toBytes(CbxVol->currentText())).bytes)) {
        emit volumeSet(CbxVol->currentIndex());
        ShowMsg(QStringLiteral("Volume successfully set!"));
    } else
        ShowFailed();
}

void TfrmMain::setLamp(bool open)
{
    shpLight->setBrushColor(open ? QColor(0, 128, 0) : QColor(128, 128, 128));
}

void TfrmMain::ClosePort()
{
    if (FLink->FBusy)
        return;
    FLink->Close();
    FPortOpen = false;
    cbxComm->setEnabled(true);
    setLamp(false);
    btnOpen->setText(QStringLiteral("OPEN"));
}

void TfrmMain::DetectDevice()
{
    const Exchanged identified = exchange(modcfg::identifyRequest().bytes);
    if (!identified.answered || identified.portClosed) {
        DeviceLost();
        return;
    }
    const modcfg::Identity identity = modcfg::splitIdentity(FLink->ReplyText());
    EdtModel->setText(fromBytes(identity.model));
    EdtVer->setText(fromBytes(identity.version));
    SetEditorEnabled(true);
    lblStatus->setText(QStringLiteral("Device Found!"));
    FDeviceFound = true;
}

void TfrmMain::DeviceLost()
{
    SetEditorEnabled(false);
    lblStatus->setText(QStringLiteral("Device Not Found!"));
    FDeviceFound = false;
}

void TfrmMain::closeByUser()
{
    ClosePort();
    SetEditorEnabled(false);
    if (FDeviceFound) {
        Timer1->stop();
        DetectDevice();
        LoadDefaults();
    }
}

// The end state of closeByUser, without its identification on the closed
// port: an exchange has just ended, so nothing waits any longer.
void TfrmMain::closeAfterExchange()
{
    ClosePort();
    SetEditorEnabled(false);
    if (FDeviceFound) {
        Timer1->stop();
        DeviceLost();
        LoadDefaults();
    }
}

void TfrmMain::btnOpenClick(QObject*)
{
    ButtonHold hold(btnOpen);
    if (FPortOpen) {
        if (FLink->FBusy)
            m_closeRequested = true; // see Exchange
        else
            closeByUser();
        return;
    }
    if (FLink->IsOpen())
        ClosePort();
    emit activity(tr("Opening %1…").arg(portLabel()));
    if (!FLink->Open(static_cast<std::uint8_t>(cbxComm->currentIndex() + 1))) {
        DeviceLost();
        emit activity(openFailureText());
        return;
    }
    FPortOpen = true;
    cbxComm->setEnabled(false);
    setLamp(true);
    btnOpen->setText(QStringLiteral("CLOSE"));
    QThread::msleep(10);
    emit activity(tr("Asking the module on %1 who it is…").arg(portLabel()));
    DetectDevice();
    if (FDeviceFound) {
        emit activity(tr("Reading the module's settings…"));
        btnReadClick(btnRead);
        if (!m_closing)
            Timer1->start();
        emit activity(QString());
    } else {
        DeviceLost();
        emit activity(tr("%1 is open, but no module answered. Check that the module is powered and its cable "
                         "plugged in, and that this is its port.")
                          .arg(portLabel()));
    }
}

void TfrmMain::Timer1Timer(QObject*)
{
    if (!FLink->IsOpen() || FLink->FBusy)
        return;
    const bool wasFound = FDeviceFound;
    DetectDevice();
    if (wasFound && !FDeviceFound)
        ClosePort();
}
