/*
 * Gathers bytes in one buffer and gives them out as requests, by form or by silence. Callers
 * should drain takeComplete() before takeSilent(), which hands over the entire buffer as one
 * request.
 */
#include "RequestFramer.h"

#include "Requests.h"

#include <utility>

namespace modcfg::sim {

void RequestFramer::feed(const std::string& bytes, Clock::time_point now)
{
    // An empty read must not renew m_lastByte, or repeated polling would keep putting off the end
    // of the silence.
    if (bytes.empty())
        return;
    m_pending += bytes;
    m_lastByte = now;
}

std::optional<std::string> RequestFramer::takeComplete()
{
    const std::size_t length = completeLength();
    if (length == 0)
        return std::nullopt;
    std::string request = m_pending.substr(0, length);
    // Bytes of a following request stay in the buffer.
    m_pending.erase(0, length);
    return request;
}

std::optional<std::string> RequestFramer::takeSilent(Clock::time_point now)
{
    if (m_pending.empty() || now < m_lastByte + kSilence)
        return std::nullopt;
    return std::exchange(m_pending, std::string());
}

std::optional<RequestFramer::Clock::time_point> RequestFramer::silenceDeadline() const
{
    if (m_pending.empty())
        return std::nullopt;
    return m_lastByte + kSilence;
}

std::size_t RequestFramer::completeLength() const
{
    return modcfg::completeRequestLength(m_pending);
}

} // namespace modcfg::sim
