#pragma once

#include <cstddef>

namespace modcfg {

// The two editions built from one source: `modcfg` (no bandwidth setting)
// and `modcfg-bw` (with it). Libraries take the edition as a value; each
// program fixes its own at build time.
enum class Edition { Standard, Bandwidth };

constexpr std::size_t kBlockSizeStandard = 299;
constexpr std::size_t kBlockSizeBandwidth = 301;
constexpr std::size_t kMaxBlockSize = kBlockSizeBandwidth;

constexpr std::size_t blockSize(Edition edition)
{
    return edition == Edition::Bandwidth ? kBlockSizeBandwidth : kBlockSizeStandard;
}

constexpr bool hasBandwidth(Edition edition) { return edition == Edition::Bandwidth; }

} // namespace modcfg
