#include "KVCommTransport.h"

#include "UComm.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <utility>

namespace modcfg::link {

using exchange::CancelledError;
using exchange::Exchange;
using exchange::NoReplyError;

namespace {

constexpr std::chrono::milliseconds kLateReplyWait{200};

} // namespace

KVCommTransport::KVCommTransport(TKVComm& link, std::string portName, StopCheck stopped)
    : m_link(link), m_name(std::move(portName)), m_stopped(std::move(stopped))
{
}

// A reply that came too late for an earlier request would be taken for the
// next one's: before the first request, and after one that timed out, the
// line is given the silence that ends a burst (and then some) to deliver it,
// so that Transact drops it.
void KVCommTransport::drainLateReply()
{
    if (!std::exchange(m_mayHaveLateReply, false))
        return;
    const auto until = std::chrono::steady_clock::now() + kLateReplyWait;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(TKVComm::kPollSleepMs));
    }
}

// One Transact, queries included: a second try could take the first try's
// late reply for its own and leave its own reply to the next request.
std::string KVCommTransport::exchange(const std::string& request, std::size_t /*replyBytes*/, Exchange /*kind*/)
{
    if (m_stopped && m_stopped())
        throw CancelledError("stopped before the request was sent");
    if (!m_link.IsOpen())
        throw NoReplyError("the port is closed");
    if (m_link.FBusy)
        throw NoReplyError("another request is waiting for its reply");
    drainLateReply();
    if (m_stopped && m_stopped())
        throw CancelledError("stopped before the request was sent");
    if (m_link.FBusy) // a nested request started while draining
        throw NoReplyError("another request is waiting for its reply");
    ++m_sent; // Transact hands it to the port at once
    const bool answered = m_link.Transact(request);
    m_mayHaveLateReply = !answered;
    if (m_stopped && m_stopped())
        throw CancelledError("stopped while waiting for the reply");
    if (!answered)
        throw NoReplyError("nothing within " + std::to_string(TKVComm::kPolls * TKVComm::kPollSleepMs) + " ms");
    return m_link.replyBurst();
}

} // namespace modcfg::link
