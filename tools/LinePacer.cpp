/*
 * Releases queued bytes by time: push sets when the first byte on an idle line is due, and take
 * hands out those due by now and moves that time on.
 */
#include "LinePacer.h"

#include <algorithm>

namespace modcfg::sim {

void LinePacer::push(const std::string& bytes, Clock::time_point now)
{
    if (bytes.empty())
        return;
    if (m_onLine.empty())
        m_next = std::max(now, m_lastArrival) + m_byteTime;
    m_onLine += bytes;
}

LinePacer::Arrived LinePacer::take(Clock::time_point now)
{
    if (m_onLine.empty() || now < m_next)
        return {};
    // The byte due at m_next itself adds the 1: at 10 ms a byte and 25 ms past m_next, 3 are due.
    const auto due = static_cast<std::size_t>((now - m_next) / m_byteTime) + 1;
    const std::size_t count = std::min(due, m_onLine.size());
    Arrived arrived{m_onLine.substr(0, count), m_next + m_byteTime * static_cast<long>(count - 1)};
    m_onLine.erase(0, count);
    m_lastArrival = arrived.last;
    m_next = arrived.last + m_byteTime;
    return arrived;
}

std::optional<LinePacer::Clock::time_point> LinePacer::nextArrival() const
{
    if (m_onLine.empty())
        return std::nullopt;
    return m_next;
}

} // namespace modcfg::sim
