#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace modcfg::sim {

// The module's side of the line: bytes the tool wrote all at once reach the
// module one byte time after another. Bytes queue behind those still on the
// line.
class LinePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit LinePacer(std::chrono::nanoseconds byteTime) : m_byteTime(byteTime) {}

    void push(const std::string& bytes, Clock::time_point now);

    struct Arrived {
        std::string bytes;
        Clock::time_point last; // when the last of them arrived
    };
    // The bytes that have arrived by `now`, in order; none taken twice.
    Arrived take(Clock::time_point now);

    // When the next byte arrives; nothing while none is on the line.
    std::optional<Clock::time_point> nextArrival() const;

private:
    Clock::duration m_byteTime;
    std::string m_onLine;
    Clock::time_point m_next;        // arrival of m_onLine[0]
    Clock::time_point m_lastArrival; // of the last byte taken
};

} // namespace modcfg::sim
