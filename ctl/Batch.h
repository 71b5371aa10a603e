#pragma once

#include "Commands.h"

#include <optional>
#include <string>
#include <vector>

namespace modcfg::ctl {

struct BatchArgs {
    std::string plan;
    std::string format;
    std::vector<std::string> portLists; // --ports as given: each comma-separated, every entry a port as -p takes it
    std::vector<std::string> ports;     // their entries, split by runBatch
    bool all = false;               // every port present whose module answers
    bool watch = false;             // ports as they appear, until Ctrl-C or `count`
    std::optional<int> count;
    std::string report;             // JSON lines appended here
    bool stopOnFail = false;
};

// Programs many modules at once with one plan: the safe write of `write` on
// every port in parallel, one thread each. Exit 0 when every module was
// verified, 1 when any failed (each with its own cause in the report),
// another code when the batch could not start.
int runBatch(const Context& c, const BatchArgs& a);

} // namespace modcfg::ctl
