// What the window's menu commands need from the window: the edition check,
// the port's name and a CLOSE clicked while one of their exchanges waited.
#include "UMainForm.h"

#include "EditionCheck.h"
#include "Latin1.h"
#include "PortNames.h"
#include "UComm.h"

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

std::string TfrmMain::portDevice() const
{
    const auto port = static_cast<unsigned>(cbxComm->currentIndex() + 1);
    const std::string device = modcfg::portnames::resolvePortDevice(port);
    return device.empty() ? modcfg::portnames::portEntryName(port) : device;
}
