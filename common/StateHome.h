#pragma once

// Where the programs keep their state (backups, production records), by the
// XDG rule: $XDG_STATE_HOME when it is an absolute path, else
// $HOME/.local/state when HOME is one; "" when neither is, rather than a
// folder in the working or the root folder.

#include <cstdlib>
#include <string>

namespace modcfg {

inline std::string stateHome()
{
    const auto absolute = [](const char* path) { return path && path[0] == '/'; };
    const char* state = std::getenv("XDG_STATE_HOME");
    if (absolute(state))
        return state;
    const char* home = std::getenv("HOME");
    if (absolute(home))
        return std::string(home) + "/.local/state";
    return {};
}

} // namespace modcfg
