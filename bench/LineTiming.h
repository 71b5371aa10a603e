#pragma once

// What the benchmarks compare against: the median of a series of runs, and
// the time the line itself needs for an exchange plus the silence that ends
// the reply.

#include "Line.h"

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
    return modcfg::lineMilliseconds(requestBytes + replyBytes)
        + std::chrono::duration<double, std::milli>(modcfg::kReplySilence).count();
}

} // namespace modcfg::bench
