// The plan file formats the programs know. A format is one file defining its
// row (name, extensions, detection, reader, writer, file dialog filter, help
// words) and one line here; its place here is its place in help texts and
// file dialogs, and the earlier row wins when a file fits two equally.
#include "PlanFormats.h"

namespace modcfg::plan {

const std::vector<const FormatRow*>& formatTable()
{
    static const std::vector<const FormatRow*> table{
        &formatRows::json,
        &formatRows::csv,
        &formatRows::chirpCsv,
    };
    return table;
}

} // namespace modcfg::plan
