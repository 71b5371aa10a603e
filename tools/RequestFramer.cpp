#include "RequestFramer.h"

#include "Commands.h"
#include "TextUtil.h"

#include <cstring>
#include <utility>

namespace modcfg::sim {

using modcfg::text::startsWith;

void RequestFramer::feed(const std::string& bytes, Clock::time_point now)
{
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
    for (const char* request :
         {modcfg::kIdentifyRequest, modcfg::kReadParamsRequest, modcfg::kRestoreDefaultsRequest}) {
        if (startsWith(m_pending, request))
            return std::strlen(request);
    }
    if (startsWith(m_pending, modcfg::kVolumePrefix)) {
        const std::size_t length = std::strlen(modcfg::kVolumePrefix) + 1; // and the level
        return m_pending.size() >= length ? length : 0;
    }
    if (startsWith(m_pending, modcfg::kWritePrefix)) {
        const std::size_t end = m_pending.find(modcfg::kWriteTerminator, std::strlen(modcfg::kWritePrefix));
        return end == std::string::npos ? 0 : end + std::strlen(modcfg::kWriteTerminator);
    }
    return 0;
}

} // namespace modcfg::sim
