/*
 * Sends one request at a time over a serial port and waits for its reply while running the
 * thread's events. Transact clears the old reply, writes the request and polls; ReceiveData stores
 * the burst and sets the flag that ends the wait. ReplyText, ReplyBlock and replyBurst read the
 * stored reply until the next Transact clears it or another burst replaces it.
 */
#include "UComm.h"

#include "OpenPort.h"
#include "SPComm.h"
#include "ScopeExit.h"

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <thread>

TKVComm::TKVComm() : FComm(std::make_unique<TComm>())
{
    FComm->setLineSettings(modcfg::exchange::moduleLineSettings());
    FComm->setInputLen(kReplyCapacity);
    FComm->setOnReceiveData(
        [this](void* sender, const void* buffer, std::uint16_t length) { ReceiveData(sender, buffer, length); });
}

TKVComm::~TKVComm()
{
    Close();
}

bool TKVComm::Open(std::uint8_t port)
{
    if (FComm->PortOpen())
        Close();
    FComm->setCommPort(port);
    m_openFailure = nullptr;
    try {
        FComm->StartComm([] { QCoreApplication::processEvents(); });
    } catch (...) {
        m_openFailure = std::current_exception();
        return false;
    }
    return true;
}

void TKVComm::Close()
{
    if (FComm->PortOpen())
        FComm->StopComm();
}

bool TKVComm::IsOpen() const
{
    return FComm->PortOpen();
}

bool TKVComm::Transact(const std::string& request)
{
    // Events dispatched during the wait can run a handler that calls Transact again; refusing it
    // here keeps it from wiping the reply the outer call awaits.
    if (FBusy)
        return false;
    FBusy = true;
    const modcfg::link::ScopeExit clearBusy([this] { FBusy = false; });
    FHasReply = false;
    FReplyLen = 0;
    FComm->Output(request);
    return waitForReply();
}

// Polls without a clock: the flag is tested only at the start of each poll,
// so a burst dispatched during the last poll does not count.
bool TKVComm::waitForReply()
{
    // 51 polls of 10 ms sleep for at least 510 ms, plus the time the dispatched events take.
    for (int poll = 0; poll < kPolls; ++poll) {
        if (FHasReply)
            return true;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollSleepMs));
    }
    return false;
}

std::string TKVComm::ReplyText() const
{
    if (!FHasReply || FReplyLen <= 0)
        return {};
    return std::string(reinterpret_cast<const char*>(FReply), static_cast<std::size_t>(FReplyLen));
}

void TKVComm::ReplyBlock(modcfg::ParamBlock& block) const
{
    if (!FHasReply || FReplyLen <= 0)
        block.clear();
    else
        block.assign(FReply, static_cast<std::size_t>(FReplyLen));
}

std::string TKVComm::replyBurst() const
{
    return FHasReply ? m_burst : std::string();
}

void TKVComm::ReceiveData(void* /*Sender*/, const void* Buffer, std::uint16_t BufferLength)
{
    m_burst.assign(static_cast<const char*>(Buffer), BufferLength);
    // Drops the last two bytes and caps the rest at kReplyCapacity, which keeps the copy within
    // FReply: a 10-byte burst gives 8, while m_burst holds all 10.
    const int length = modcfg::designedPayloadLength(BufferLength);
    std::memcpy(FReply, Buffer, static_cast<std::size_t>(length));
    FReplyLen = length;
    FHasReply = true;
}
