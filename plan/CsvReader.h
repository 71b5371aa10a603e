#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace modcfg::plan {

// One field with the place its text starts (1-based line, column in characters).
struct CsvCell {
    std::string text;
    int line = 0;
    int column = 0;
};
// At most kMaxCsvCells cells of a record are kept; the first non-empty one
// past them is kept as `firstDropped`, so that a line of a million cells
// costs no more memory than one of a few.
constexpr std::size_t kMaxCsvCells = 64;
struct CsvRecord {
    std::vector<CsvCell> cells;
    int line = 0;
    std::size_t droppedCells = 0;
    std::optional<CsvCell> firstDropped; // the first non-empty cell not kept
};
struct CsvProblem {
    int line = 0;
    int column = 0;
    std::string message;
};
// Called for each record in turn; returning false stops the reading.
using CsvRecordHandler = std::function<bool(const CsvRecord& record)>;

// RFC 4180 records through libcsv (strict quoting), handed over one at a
// time. Blank lines and lines starting with '#' are skipped; blanks around
// unquoted fields are dropped. A UTF-8 byte order mark at the start is
// skipped. Returns the problem that ended the reading, if any (the records
// before it were handed over).
std::optional<CsvProblem> readCsv(const std::string& bytes, char delimiter, const CsvRecordHandler& onRecord);

std::string stripByteOrderMark(const std::string& bytes);

// Writes one record: fields quoted when they need it, CRLF at the end.
std::string csvRecord(const std::vector<std::string>& fields);

} // namespace modcfg::plan
