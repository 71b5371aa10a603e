// What the window's menu commands need from the window: the edition check,
// the port's name and a CLOSE clicked while one of their exchanges waited.
#include "UMainForm.h"

#include "EditionCheck.h"
#include "Latin1.h"
#include "OpenPort.h"
#include "PortDevices.h"
#include "PortNames.h"
#include "SerialDevice.h"
#include "UComm.h"
#include "WindowTexts.h"

#include <utility>

using modcfg::ui::otherEditionRefusal;

QString TfrmMain::editionRefusal() const
{
    return otherEditionRefusal(m_edition, m_readBlockSize);
}

bool TfrmMain::canTalk() const
{
    return !FLink->FBusy && !m_closing;
}

bool TfrmMain::stopAfterExchange()
{
    if (!FLink->FBusy && std::exchange(m_closeRequested, false))
        closeAfterExchange();
    return m_closing || !FLink->IsOpen();
}

// Why the last OPEN failed, in the window's words, with what to do: the
// explanations modcfgctl gives (the holder of a busy port, the group that
// may open it, a network server that refused).
QString TfrmMain::openFailureText() const
{
    const QString port = QString::fromStdString(portDevice());
    try {
        if (const std::exception_ptr failure = FLink->openFailure())
            std::rethrow_exception(failure);
    } catch (const modcfg::serial::SerialOpenError& e) {
        const modcfg::exchange::Failure failure = modcfg::exchange::explainOpenFailure(
            e, modcfg::portnames::portEntryName(static_cast<unsigned>(cbxComm->currentIndex() + 1)));
        const QString remedy = modcfg::ui::remedyText(failure);
        return QString::fromStdString(failure.message) + (remedy.isEmpty() ? QString() : QLatin1Char(' ') + remedy);
    } catch (const std::exception& e) {
        return tr("Cannot open %1: %2.").arg(port, QString::fromLocal8Bit(e.what()));
    }
    return tr("Cannot open %1.").arg(port);
}

// "COM9 (rfc2217://bench:4001, via /run/user/1000/modcfg/COM9)": the chosen
// entry and what it leads to.
QString TfrmMain::portLabel() const
{
    const auto port = static_cast<unsigned>(cbxComm->currentIndex() + 1);
    const std::string device = modcfg::portnames::describePortDevices(port).back();
    const QString entry = QString::fromStdString(modcfg::portnames::portEntryName(port));
    return device.empty() ? entry : entry + QStringLiteral(" (") + QString::fromStdString(device) + QLatin1Char(')');
}

std::string TfrmMain::portDevice() const
{
    const auto port = static_cast<unsigned>(cbxComm->currentIndex() + 1);
    const std::string device = modcfg::portnames::resolvePortDevice(port);
    return device.empty() ? modcfg::portnames::portEntryName(port) : device;
}
