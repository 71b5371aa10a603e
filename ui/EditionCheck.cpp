/*
 * Compares the edition that a block size belongs to with the window's own, and words the refusal
 * with both program names.
 */
#include "EditionCheck.h"

namespace modcfg::ui {

QString programFor(modcfg::Edition edition)
{
    return QString::fromStdString(modcfg::programName(edition));
}

QString otherEditionRefusal(modcfg::Edition window, std::optional<std::size_t> blockSize)
{
    const std::optional<modcfg::Edition> module = blockSize ? modcfg::editionOfBlockSize(*blockSize) : std::nullopt;
    // A missing size and a size of no known edition both arrive here as an empty optional, so
    // neither yields a refusal.
    if (!module || *module == window)
        return {};
    return QStringLiteral("This module holds a %1-byte parameter block: it is configured with %2, not %3.\n"
                          "Nothing was written. Please use %2.")
        .arg(*blockSize)
        .arg(programFor(*module), programFor(window));
}

} // namespace modcfg::ui
