#include "CsvReader.h"

#include <csv.h>

#include <memory>

namespace modcfg::plan {

namespace {

const std::string kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isNewline(char c) { return c == '\r' || c == '\n'; }

struct ParserDeleter {
    void operator()(csv_parser* p) const
    {
        csv_free(p);
        delete p;
    }
};
using Parser = std::unique_ptr<csv_parser, ParserDeleter>;

Parser makeParser(char delimiter)
{
    Parser parser(new csv_parser);
    if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI) != 0)
        throw std::bad_alloc();
    csv_set_delim(parser.get(), static_cast<unsigned char>(delimiter));
    return parser;
}

// Feeds libcsv one byte at a time so that each field's callback knows where
// the field began.
class Reader {
public:
    explicit Reader(char delimiter) : FParser(makeParser(delimiter)) {}

    CsvTable run(const std::string& bytes)
    {
        for (std::size_t i = 0; i < bytes.size() && !FTable.problem; ++i) {
            const char c = bytes[i];
            if (FAtRowStart && c == '#') { // a comment line: not given to the parser
                advance(c);
                while (i + 1 < bytes.size() && !isNewline(bytes[i + 1]))
                    advance(bytes[++i]);
                continue;
            }
            noteStart(c);
            if (csv_parse(FParser.get(), &c, 1, onField, onRecord, this) != 1) {
                FTable.problem = CsvProblem{FLine, FColumn, "misplaced quote: a quoted field must be quoted whole"};
                break;
            }
            advance(c);
        }
        if (!FTable.problem && csv_fini(FParser.get(), onField, onRecord, this) != 0)
            FTable.problem = CsvProblem{FStartLine, FStartColumn, "quoted field not closed"};
        return std::move(FTable);
    }

private:
    void noteStart(char c)
    {
        if (isBlank(c) || (isNewline(c) && FAtRowStart))
            return;
        if (!isNewline(c))
            FAtRowStart = false;
        if (FPendingStart) {
            FStartLine = FLine;
            FStartColumn = FColumn;
            FPendingStart = false;
        }
    }

    void advance(char c)
    {
        if (c == '\n' && FAfterCr) {
            FAfterCr = false;
            return;
        }
        FAfterCr = c == '\r';
        if (isNewline(c)) {
            ++FLine;
            FColumn = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++FColumn;
        }
    }

    static void onField(void* text, std::size_t length, void* self)
    {
        auto* r = static_cast<Reader*>(self);
        CsvCell cell{std::string(static_cast<const char*>(text), length), r->FStartLine, r->FStartColumn};
        if (r->FPendingStart) { // an empty field: it starts where it ends
            cell.line = r->FLine;
            cell.column = r->FColumn;
        }
        if (r->FRecord.cells.empty())
            r->FRecord.line = cell.line;
        r->FRecord.cells.push_back(std::move(cell));
        r->FPendingStart = true;
    }

    static void onRecord(int, void* self)
    {
        auto* r = static_cast<Reader*>(self);
        r->FTable.records.push_back(std::move(r->FRecord));
        r->FRecord = CsvRecord();
        r->FAtRowStart = true;
        r->FPendingStart = true;
    }

    Parser FParser;
    CsvTable FTable;
    CsvRecord FRecord;
    int FLine = 1, FColumn = 1;
    int FStartLine = 1, FStartColumn = 1;
    bool FPendingStart = true;
    bool FAtRowStart = true;
    bool FAfterCr = false;
};

bool needsQuotes(const std::string& field)
{
    return field.find_first_of(",;\"\r\n") != std::string::npos
        || (!field.empty() && (isBlank(field.front()) || isBlank(field.back())));
}

} // namespace

std::string stripByteOrderMark(const std::string& bytes)
{
    return bytes.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0 ? bytes.substr(kByteOrderMark.size()) : bytes;
}

CsvTable readCsv(const std::string& bytes, char delimiter)
{
    return Reader(delimiter).run(stripByteOrderMark(bytes));
}

std::string csvRecord(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        if (!needsQuotes(fields[i])) {
            line += fields[i];
            continue;
        }
        line += '"';
        for (const char c : fields[i])
            line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line + "\r\n";
}

} // namespace modcfg::plan
