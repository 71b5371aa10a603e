#include "KVCommTransport.h"

#include "UComm.h"

#include <utility>

using modcfg::exchange::CancelledError;
using modcfg::exchange::Exchange;
using modcfg::exchange::NoReplyError;

KVCommTransport::KVCommTransport(TKVComm& link, std::string portName, StopCheck stopped)
    : m_link(link), m_name(std::move(portName)), m_stopped(std::move(stopped))
{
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
    ++m_sent; // Transact hands it to the port at once
    const bool answered = m_link.Transact(request);
    if (m_stopped && m_stopped())
        throw CancelledError("stopped while waiting for the reply");
    if (!answered)
        throw NoReplyError("nothing within " + std::to_string(TKVComm::kPolls * TKVComm::kPollSleepMs) + " ms");
    return m_link.replyBurst();
}
