#pragma once

#include "Commands.h"

#include <CLI/CLI.hpp>

#include <string>

namespace modcfg::ctl {

// `udev enable|disable|show`: the local udev rule that gives the user at the
// seat access to one USB serial adapter (vendor:product).
struct UdevArgs {
    std::string action;
    std::string vid;
    std::string pid;
    std::string output; // the rules file; kDefaultUdevRules when empty
};

inline constexpr const char* kDefaultUdevRules = "/etc/udev/rules.d/70-modcfg-local.rules";

CLI::App* addUdevCommand(CLI::App& app, UdevArgs& args);
int runUdev(const Context& c, const UdevArgs& a);

// The rule line for one adapter; vid and pid are 4 lower-case hex digits.
std::string udevRule(const std::string& vid, const std::string& pid);

} // namespace modcfg::ctl
