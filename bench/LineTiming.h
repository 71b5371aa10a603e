#pragma once

// What the benchmarks compare against: the median of a series of runs, and
// the time the line itself needs for an exchange at 9600 baud (10 bits a
// byte) plus the 100 ms of silence that ends the reply.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace modcfg::bench {

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline double lineTimeMs(std::size_t requestBytes, std::size_t replyBytes)
{
    constexpr double kBitsPerByte = 10;
    constexpr double kBaud = 9600;
    constexpr double kReplySilenceMs = 100;
    return static_cast<double>(requestBytes + replyBytes) * kBitsPerByte / kBaud * 1000 + kReplySilenceMs;
}

} // namespace modcfg::bench
