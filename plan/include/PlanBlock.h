#pragma once

#include "Commands.h"
#include "PlanModel.h"

namespace modcfg::plan {

// A block as read from the module -> a full plan (model and version are not
// in the block; the caller sets them from the identity). A field that does
// not hold what the layout says is reported as an Error naming the field and
// quoting its bytes (hex and printable) and left absent in the plan.
ChannelPlan planFromBlock(const ParamBlock& block, Diagnostics& problems);

// `plan` over what the module holds (`current`, a full plan): every field the
// plan leaves out keeps the module's value.
ChannelPlan mergeOver(const ChannelPlan& current, const ChannelPlan& plan);

// `plan` as a module of `edition` takes it: on a module without a bandwidth
// setting, a bandwidth that only a CHIRP Mode implied is dropped with a
// warning (a plan that names a bandwidth itself is still refused by checkPlan).
ChannelPlan fitToEdition(const ChannelPlan& plan, Edition edition, Diagnostics& warnings);

// A full plan -> the values of the write request for `edition`.
// Throws std::invalid_argument when a field the request needs is absent.
WriteValues writeValuesFor(const ChannelPlan& full, Edition edition);

// The plan checked on its own (ranges, frequency texts, bandwidth against its
// own edition) and against the module's edition when known.
Diagnostics checkPlan(const ChannelPlan& plan, std::optional<Edition> moduleEdition);

// One field that differs: "channel 3 tx", "tx_tone", "squelch", ... with both
// values as texts ("(absent)" for a field one side leaves out).
struct Difference {
    std::string field;
    std::string left;
    std::string right;
    bool operator==(const Difference& o) const { return field == o.field && left == o.left && right == o.right; }
};
using Differences = std::vector<Difference>;

// Field by field over the fields present in `a` (what a write of `a` sets).
Differences comparePlans(const ChannelPlan& a, const ChannelPlan& b);

} // namespace modcfg::plan
