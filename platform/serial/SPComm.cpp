/*
 * Opens a numbered serial port, hands its device to a SerialSession and passes received bursts to
 * a callback. Bursts come in on the session's reader thread and are queued to the context object's
 * thread, which must dispatch Qt events for data to arrive. Port, line and burst length are read
 * when the port opens; later changes count from the next open.
 */
#include "SPComm.h"

#include "SerialSession.h"

#include <QObject>

#include <chrono>
#include <future>

using modcfg::serial::openSerialDevice;
using modcfg::serial::QuietOpenError;
using modcfg::serial::SerialSession;

TComm::TComm() : m_context(std::make_unique<QObject>()) {}

TComm::~TComm()
{
    StopComm();
}

void TComm::setInputLen(std::uint16_t length)
{
    if (length <= InBufferSize)
        m_inputLen = length;
}

void TComm::setCommPort(unsigned port)
{
    if (port != 0)
        m_commPort = port;
}

std::string TComm::CommName() const
{
    return "COM" + std::to_string(m_commPort);
}

void TComm::StartComm()
{
    StartComm({});
}

void TComm::StartComm(const std::function<void()>& whileOpening)
{
    if (PortOpen())
        return;
    m_portOpenError.clear();
    try {
        std::unique_ptr<modcfg::serial::SerialDevice> device;
        if (whileOpening) {
            // The opener works on copies of the port and line, so whileOpening may change the
            // component meanwhile.
            auto opened = std::async(std::launch::async,
                                     [port = m_commPort, line = m_line] { return openSerialDevice(port, line); });
            while (opened.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                whileOpening();
            // Rethrows here what the opener threw, so both branches fail the same way.
            device = opened.get();
        } else {
            device = openSerialDevice(m_commPort, m_line);
        }
        m_session = std::make_unique<SerialSession>(std::move(device), burstLength(),
                                                    [this](std::string burst) { postBurst(std::move(burst)); });
    } catch (const QuietOpenError& e) {
        // Only this kind of error is kept as text; others go on to the caller.
        m_portOpenError = e.what();
    }
}

void TComm::StopComm()
{
    // Joins both session threads, so no burst is posted once this returns.
    m_session.reset();
}

void TComm::Output(const std::string& text)
{
    if (m_session && !text.empty())
        m_session->write(text);
}

std::size_t TComm::burstLength() const
{
    return m_inputLen == 0 ? InBufferSize : m_inputLen;
}

// On the reader thread: one queued call to the creating thread, which runs it
// when it dispatches its events. Calls still queued when the component goes
// away are dropped with its context object.
void TComm::postBurst(std::string burst)
{
    QMetaObject::invokeMethod(
        m_context.get(), [this, burst = std::move(burst)] { deliverBurst(burst); }, Qt::QueuedConnection);
}

void TComm::deliverBurst(const std::string& burst)
{
    // The data pointer is valid only during the call.
    if (m_onReceiveData)
        m_onReceiveData(this, burst.data(), static_cast<std::uint16_t>(burst.size()));
}
