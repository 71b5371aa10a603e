#pragma once

#include "Edition.h"

#include <QString>

#include <cstddef>
#include <optional>

namespace modcfg::ui {

// The window program of each edition: "modcfg" or "modcfg-bw".
QString programFor(modcfg::Edition edition);

// Why this window must not write a module whose last block read had
// `blockSize` bytes: the block is the other edition's, so a write would
// send a request of the wrong size. Empty when the write may go ahead (the
// window's own edition, or nothing known).
QString otherEditionRefusal(modcfg::Edition window, std::optional<std::size_t> blockSize);

} // namespace modcfg::ui
