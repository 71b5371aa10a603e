#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace modcfg::sim {

// Cuts the bytes the module receives into requests. A request is complete
// as soon as its form in the protocol's table is whole
// (completeRequestLength); anything else, a truncated request included,
// ends after a short silence.
class RequestFramer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSilence{30};

    void feed(const std::string& bytes, Clock::time_point now);
    std::optional<std::string> takeComplete();
    std::optional<std::string> takeSilent(Clock::time_point now);
    std::optional<Clock::time_point> silenceDeadline() const;

private:
    std::size_t completeLength() const; // 0 while the request does not parse yet

    std::string m_pending;
    Clock::time_point m_lastByte;
};

} // namespace modcfg::sim
