/*
 * Matches header cells to CHIRP's column names, ignoring letter case, and takes a file for CHIRP's
 * when its first record names both Location and Frequency.
 */
#include "ChirpColumns.h"

#include "CsvReader.h"
#include "Decimal.h"
#include "PlanFormats.h"
#include "TextUtil.h"

using modcfg::text::lower;

namespace modcfg::plan {

namespace chirp {

std::optional<Col> columnNamed(const std::string& name)
{
    // The loop index becomes the enum value, so kColumnNames must keep the order of Col.
    for (int c = 0; c < ColumnCount; ++c) {
        if (lower(name) == lower(kColumnNames[c]))
            return static_cast<Col>(c);
    }
    return std::nullopt;
}

std::string hzText(long long hz)
{
    return formatScaledDecimal(hz, kHzDecimals);
}

} // namespace chirp

bool hasChirpHeader(const std::string& bytes)
{
    bool location = false, frequency = false;
    readCsv(bytes, ',', [&](const CsvRecord& header) {
        for (const CsvCell& c : header.cells) {
            location = location || chirp::columnNamed(c.text) == chirp::Location;
            frequency = frequency || chirp::columnNamed(c.text) == chirp::Frequency;
        }
        return false;
    });
    return location && frequency;
}

} // namespace modcfg::plan
