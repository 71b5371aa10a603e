#pragma once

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
struct CsvRecord {
    std::vector<CsvCell> cells;
    int line = 0;
};
struct CsvProblem {
    int line = 0;
    int column = 0;
    std::string message;
};
struct CsvTable {
    std::vector<CsvRecord> records;
    std::optional<CsvProblem> problem; // the records before it are kept
};

// RFC 4180 records through libcsv (strict quoting). Blank lines and lines
// starting with '#' are skipped; blanks around unquoted fields are dropped.
// A UTF-8 byte order mark at the start is skipped.
CsvTable readCsv(const std::string& bytes, char delimiter = ',');

std::string stripByteOrderMark(const std::string& bytes);

// Writes one record: fields quoted when they need it, CRLF at the end.
std::string csvRecord(const std::vector<std::string>& fields);

} // namespace modcfg::plan
