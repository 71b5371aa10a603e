#include "SPComm.h"

#include "SerialSession.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {

const QEvent::Type kBurstEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class BurstEvent : public QEvent {
public:
    explicit BurstEvent(std::string burst) : QEvent(kBurstEventType), FBurst(std::move(burst)) {}
    const std::string& burst() const { return FBurst; }

private:
    std::string FBurst;
};

} // namespace

// Receives the bursts posted by the reader thread on the creating thread.
class BurstReceiver : public QObject {
public:
    explicit BurstReceiver(std::function<void(const std::string&)> deliver) : FDeliver(std::move(deliver)) {}

    // Thread-safe; the event belongs to Qt once posted.
    void Post(std::string burst) { QCoreApplication::postEvent(this, new BurstEvent(std::move(burst))); }

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() == kBurstEventType)
            FDeliver(static_cast<BurstEvent*>(event)->burst());
    }

private:
    std::function<void(const std::string&)> FDeliver;
};

TComm::TComm()
    : FReceiver(std::make_unique<BurstReceiver>([this](const std::string& burst) { DeliverBurst(burst); }))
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
        BurstReceiver* receiver = FReceiver.get();
        FSession = std::make_unique<SerialSession>(OpenSerialDevice(FCommPort, FLine), BurstLength(),
                                                   [receiver](std::string burst) { receiver->Post(std::move(burst)); });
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

void TComm::DeliverBurst(const std::string& burst)
{
    if (FOnReceiveData)
        FOnReceiveData(this, burst.data(), static_cast<std::uint16_t>(burst.size()));
}
