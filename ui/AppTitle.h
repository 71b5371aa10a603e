#pragma once

namespace modcfg::ui {

// The program's name towards the system and the caption of its error box.
inline constexpr const char* kAppTitle = "Dureded Izurez Uzaderovezera Vided";

} // namespace modcfg::ui
