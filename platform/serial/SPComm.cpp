#include "SPComm.h"

#include "SerialSession.h"

#include <QObject>

TComm::TComm() : FContext(std::make_unique<QObject>())
{
}

TComm::~TComm()
{
    StopComm();
}

void TComm::SetInputLen(std::uint16_t length)
{
    if (length <= InBufferSize)
        FInputLen = length;
}

void TComm::SetCommPort(unsigned port)
{
    if (port != 0)
        FCommPort = port;
}

std::string TComm::CommName() const
{
    return "COM" + std::to_string(FCommPort);
}

void TComm::StartComm()
{
    if (PortOpen())
        return;
    FPortOpenError.clear();
    try {
        FSession = std::make_unique<SerialSession>(OpenSerialDevice(FCommPort, FLine), BurstLength(),
                                                   [this](std::string burst) { PostBurst(std::move(burst)); });
    } catch (const ECommsQuietError& e) {
        FPortOpenError = e.what();
    }
}

void TComm::StopComm()
{
    FSession.reset();
}

void TComm::Output(const std::string& text)
{
    if (FSession && !text.empty())
        FSession->Write(text);
}

std::size_t TComm::BurstLength() const
{
    return FInputLen == 0 ? InBufferSize : FInputLen;
}

// On the reader thread: one queued call to the creating thread, which runs it
// when it dispatches its events. Calls still queued when the component goes
// away are dropped with its context object.
void TComm::PostBurst(std::string burst)
{
    QMetaObject::invokeMethod(
        FContext.get(), [this, burst = std::move(burst)] { DeliverBurst(burst); }, Qt::QueuedConnection);
}

void TComm::DeliverBurst(const std::string& burst)
{
    if (FOnReceiveData)
        FOnReceiveData(this, burst.data(), static_cast<std::uint16_t>(burst.size()));
}
