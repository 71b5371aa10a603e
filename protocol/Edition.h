#pragma once

#include <cstddef>
#include <optional>
#include <string>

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

constexpr bool hasBandwidth(Edition edition)
{
    return edition == Edition::Bandwidth;
}

// The edition whose block has this many bytes, if any.
std::optional<Edition> editionOfBlockSize(std::size_t size);

// The edition as plans, options and messages name it: "standard" or "bw".
std::string editionName(Edition edition);
std::optional<Edition> editionFromName(const std::string& name);
// The window program of each edition: "modcfg" or "modcfg-bw".
std::string programName(Edition edition);

} // namespace modcfg
