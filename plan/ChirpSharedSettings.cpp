/*
 * Reduces the tones and Modes that a CHIRP file gives per row to the one tone pair and one
 * bandwidth of a plan. The entry function builds a short-lived SharedSettings, which looks up the
 * row named by tonesFromRow and then settles the tones and the bandwidth in two separate passes.
 * Both passes walk the usable rows in Location order and compare them with a reference: the named
 * row, or else the first usable row that gives a value. With a named row its values stand and
 * differences are warnings; without one, the first difference clears the setting and ends that
 * pass. Results go into the caller's plan and messages into the caller's report.
 */
#include "ChirpSharedSettings.h"

#include <algorithm>

namespace modcfg::plan::chirp {

namespace {

// Holds references only, so the rows, options, report and plan must outlive it; it is used as a
// temporary within one call.
class SharedSettings {
public:
    SharedSettings(const Rows& rows, const ReadOptions& options, Report& report, ChannelPlan& plan)
        : m_rows(rows), m_options(options), m_report(report), m_plan(plan)
    {
    }

    // If a row was asked for but is not in the file, chosenRow has already reported that and
    // nothing is settled. Going on with a null row would look like "no row named" and take values
    // from the first usable row instead.
    void settle()
    {
        const Row* chosen = chosenRow();
        if (!m_options.tonesFromRow || chosen) {
            settleTones(chosen);
            settleBandwidth(chosen);
        }
    }

private:
    const Row* chosenRow()
    {
        if (!m_options.tonesFromRow)
            return nullptr;
        const auto found = m_rows.find(*m_options.tonesFromRow);
        if (found == m_rows.end()) {
            const std::string row = std::to_string(*m_options.tonesFromRow);
            m_report.toRemedy(Diagnostic::Severity::Error, 0, 0, "the file has no row with Location " + row,
                              "--tones-from " + row + ": the file has no row with that Location");
            return nullptr;
        }
        // Points into the caller's map. The passes recognise the chosen row by this address, so a
        // copy of the row would be compared with itself and fail the test.
        return &found->second;
    }

    void error(const CellError& e) { m_report.error(e.place.line, e.place.column, e.message); }
    void warning(const CellError& e) { m_report.warning(e.place.line, e.place.column, e.message); }

    void settleTones(const Row* chosen)
    {
        if (chosen) {
            if (chosen->toneError)
                error(*chosen->toneError);
            // The chosen row need not be usable. If it has no tones, both plan tones become
            // absent, and the loop below still runs so that tone errors in other rows are
            // reported.
            m_plan.txTone = chosen->tones ? std::optional(chosen->tones->tx) : std::nullopt;
            m_plan.rxTone = chosen->tones ? std::optional(chosen->tones->rx) : std::nullopt;
        }
        const std::string from = chosen ? "; the tones of Location " + std::to_string(chosen->location) + " are used"
                                        : "";
        const Row* reference = chosen;
        for (const auto& [location, row] : m_rows) {
            if (&row == chosen || !row.usable)
                continue;
            if (row.toneError) {
                if (chosen)
                    warning({row.toneError->place, row.toneError->message + from});
                else
                    error(*row.toneError);
                // A row with a tone error never becomes the reference. The code below dereferences
                // row.tones untested, so a usable row without toneError must have tones.
                continue;
            }
            if (!reference) {
                reference = &row;
                m_plan.txTone = row.tones->tx;
                m_plan.rxTone = row.tones->rx;
                continue;
            }
            // Only a chosen row can be a reference without tones; there is then nothing to differ
            // from.
            if (!reference->tones || *row.tones == *reference->tones)
                continue;
            const std::string message = "Location " + std::to_string(row.location) + ": tones (" + describe(*row.tones)
                + ") differ from Location " + std::to_string(reference->location) + "'s (" + describe(*reference->tones)
                + ")";
            if (chosen) {
                warning({row.toneModePlace, message + from});
            } else {
                const std::string named = message
                    + "; the module holds one tone setting for all channels: name the row to take them from";
                m_report.toRemedy(Diagnostic::Severity::Error, row.toneModePlace.line, row.toneModePlace.column, named,
                                  named + " (--tones-from N)");
                // Drops the tones taken from the first row, since no row has been preferred. With
                // Locations 1 and 2 on CTCSS 88.5 and 3 and 4 on 100.0, the error names 3 against
                // 1 and Location 4 is not looked at.
                m_plan.txTone.reset();
                m_plan.rxTone.reset();
                return; // the first differing row is enough
            }
        }
    }

    void settleBandwidth(const Row* chosen)
    {
        // For a standard module only the first usable NFM row in Location order is reported, and
        // the plan's bandwidth is not touched.
        if (m_options.edition == Edition::Standard) {
            const auto narrow = std::find_if(m_rows.begin(), m_rows.end(),
                                             [](const auto& r) { return r.second.usable && r.second.bandwidth == 0; });
            // FM is what a row says when it says nothing about bandwidth.
            if (narrow != m_rows.end())
                m_report.warning(narrow->second.modePlace.line, narrow->second.modePlace.column,
                                 "Location " + std::to_string(narrow->first)
                                     + ": Mode NFM is not used: a standard module has no bandwidth setting");
            return;
        }
        const Row* reference = chosen;
        if (chosen)
            m_plan.bandwidth = chosen->bandwidth;
        for (const auto& [location, row] : m_rows) {
            // A usable row whose Mode gave no bandwidth neither becomes the reference nor counts
            // as a difference.
            if (!row.usable || !row.bandwidth || &row == chosen)
                continue;
            if (!reference) {
                reference = &row;
                m_plan.bandwidth = row.bandwidth;
                continue;
            }
            if (!reference->bandwidth || *row.bandwidth == *reference->bandwidth)
                continue;
            const std::string message = "Location " + std::to_string(row.location) + ": Mode " + row.modeText
                + " differs from Location " + std::to_string(reference->location) + "'s " + reference->modeText;
            if (chosen) {
                m_report.warning(row.modePlace.line, row.modePlace.column,
                                 message + "; the Mode of Location " + std::to_string(chosen->location) + " is used");
            } else if (m_options.edition == Edition::Bandwidth) {
                const std::string named = message
                    + "; the module holds one bandwidth for all channels: name the row to take it from";
                m_report.toRemedy(Diagnostic::Severity::Error, row.modePlace.line, row.modePlace.column, named,
                                  named + " (--tones-from N)");
                m_plan.bandwidth.reset();
                return;
            } else {
                // Without a chosen row, disagreement is an error only for the bandwidth edition.
                // Here the edition was not given as one that has the setting, so the file stays
                // usable and just loses its bandwidth.
                const std::string left = message + "; the bandwidth is left as the module has it";
                m_report.toRemedy(Diagnostic::Severity::Warning, row.modePlace.line, row.modePlace.column, left,
                                  left + " (name the row to take it from with --tones-from N)");
                m_plan.bandwidth.reset();
                return;
            }
        }
        // Marks the bandwidth as coming from a Mode column. fitToEdition relies on this to drop it
        // with a warning where checkPlan would report an error.
        m_plan.bandwidthFromMode = m_plan.bandwidth.has_value();
    }

    const Rows& m_rows;
    const ReadOptions& m_options;
    Report& m_report;
    ChannelPlan& m_plan;
};

} // namespace

void settleSharedSettings(const Rows& rows, const ReadOptions& options, Report& report, ChannelPlan& plan)
{
    SharedSettings(rows, options, report, plan).settle();
}

} // namespace modcfg::plan::chirp
