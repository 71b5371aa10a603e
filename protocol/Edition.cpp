/*
 * Maps each edition to its names and back; both reverse lookups run every entry of kEditions
 * through the forward function, so a size or name is spelled in one place and an unknown one gives
 * nullopt.
 */
#include "Edition.h"

namespace modcfg {

namespace {

constexpr Edition kEditions[] = {Edition::Standard, Edition::Bandwidth};

} // namespace

std::optional<Edition> editionOfBlockSize(std::size_t size)
{
    for (const Edition edition : kEditions) {
        if (blockSize(edition) == size)
            return edition;
    }
    return std::nullopt;
}

std::string editionName(Edition edition)
{
    return hasBandwidth(edition) ? "bw" : "standard";
}

std::optional<Edition> editionFromName(const std::string& name)
{
    for (const Edition edition : kEditions) {
        if (editionName(edition) == name)
            return edition;
    }
    return std::nullopt;
}

std::string programName(Edition edition)
{
    return hasBandwidth(edition) ? "modcfg-bw" : "modcfg";
}

} // namespace modcfg
