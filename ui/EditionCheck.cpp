#include "EditionCheck.h"

QString programFor(modcfg::Edition edition)
{
    return modcfg::hasBandwidth(edition) ? QStringLiteral("modcfg-bw") : QStringLiteral("modcfg");
}

std::optional<modcfg::Edition> editionOfBlock(std::size_t blockSize)
{
    for (const modcfg::Edition edition : {modcfg::Edition::Standard, modcfg::Edition::Bandwidth}) {
        if (modcfg::blockSize(edition) == blockSize)
            return edition;
    }
    return std::nullopt;
}

QString otherEditionRefusal(modcfg::Edition window, std::optional<std::size_t> blockSize)
{
    const std::optional<modcfg::Edition> module = blockSize ? editionOfBlock(*blockSize) : std::nullopt;
    if (!module || *module == window)
        return {};
    return QStringLiteral("This module holds a %1-byte parameter block: it is configured with %2, not %3.\n"
                          "Nothing was written. Please use %2.")
        .arg(*blockSize)
        .arg(programFor(*module), programFor(window));
}
