/*
 * Splits CSV text into records with their positions, and builds CSV lines from fields. For
 * reading, a Reader passes the text to libcsv one byte at a time; the library calls back at the
 * end of each field and each row, and the callbacks reach the Reader through the void pointer. A
 * field's start is noted before its byte is parsed and the position moves on afterwards, so a
 * callback sees the position of the byte that triggered it. Reading ends at the end of the text,
 * at the first quoting problem, or when the handler returns false.
 */
#include "CsvReader.h"

#include <csv.h>

#include <memory>

namespace modcfg::plan {

namespace {

const std::string kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool isNewline(char c)
{
    return c == '\r' || c == '\n';
}

// csv_free releases only the buffers inside the parser; the struct itself came from new and needs
// its own delete.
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
    // CSV_STRICT makes a misplaced quote an error, and CSV_STRICT_FINI does the same for a quote
    // still open at the end. The two problem messages in run depend on these flags.
    if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI) != 0)
        throw std::bad_alloc();
    csv_set_delim(parser.get(), static_cast<unsigned char>(delimiter));
    return parser;
}

// Feeds libcsv one byte at a time so that each field's callback knows where
// the field began.
class Reader {
public:
    Reader(char delimiter, const CsvRecordHandler& onRecord) : m_parser(makeParser(delimiter)), m_onRecord(onRecord) {}

    std::optional<CsvProblem> run(const std::string& bytes)
    {
        for (std::size_t i = 0; i < bytes.size() && !m_problem && !m_stopped; ++i) {
            const char c = bytes[i];
            // Blanks do not end the row start, so an indented '#' also begins a comment. The
            // line's newline is left for the next round, where the parser takes it as a blank
            // line.
            if (m_atRowStart && c == '#') { // a comment line: not given to the parser
                advance(c);
                while (i + 1 < bytes.size() && !isNewline(bytes[i + 1]))
                    advance(bytes[++i]);
                continue;
            }
            noteStart(c);
            // csv_parse returns the number of bytes it consumed, so anything but 1 means that this
            // byte was refused.
            if (csv_parse(m_parser.get(), &c, 1, onField, onRecord, this) != 1) {
                m_problem = CsvProblem{m_line, m_column, "misplaced quote: a quoted field must be quoted whole"};
                break;
            }
            advance(c);
        }
        // csv_fini delivers the last record when the text has no final newline. It is skipped
        // after a stop, so the handler is not called again. For an open quote the field's start is
        // reported, which is more use than the end of the text.
        if (!m_problem && !m_stopped && csv_fini(m_parser.get(), onField, onRecord, this) != 0)
            m_problem = CsvProblem{m_startLine, m_startColumn, "quoted field not closed"};
        return m_problem;
    }

private:
    void noteStart(char c)
    {
        if (isBlank(c) || (isNewline(c) && m_atRowStart))
            return;
        if (!isNewline(c))
            m_atRowStart = false;
        // An empty field is marked by the delimiter or newline that ends it: in "a,,b" the second
        // field gets column 3.
        if (m_pendingStart) {
            m_startLine = m_line;
            m_startColumn = m_column;
            m_pendingStart = false;
        }
    }

    void advance(char c)
    {
        // The LF of a CRLF pair is swallowed because the CR has already counted the line; a lone
        // CR or a lone LF counts as one line too.
        if (c == '\n' && m_afterCr) {
            m_afterCr = false;
            return;
        }
        m_afterCr = c == '\r';
        if (isNewline(c)) {
            ++m_line;
            // UTF-8 continuation bytes do not move the column, so a two-byte letter counts as one
            // character.
            m_column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++m_column;
        }
    }

    static void onField(void* text, std::size_t length, void* self)
    {
        auto* r = static_cast<Reader*>(self);
        CsvCell cell{std::string(static_cast<const char*>(text), length), r->m_startLine, r->m_startColumn};
        if (r->m_pendingStart) { // an empty field: it starts where it ends
            cell.line = r->m_line;
            cell.column = r->m_column;
        }
        CsvRecord& record = r->m_record;
        // The record takes the line of its first cell, even if a quoted field later spans several
        // lines.
        if (record.cells.empty())
            record.line = cell.line;
        if (record.cells.size() < kMaxCsvCells) {
            record.cells.push_back(std::move(cell));
        } else {
            ++record.droppedCells;
            if (!record.firstDropped && !cell.text.empty())
                record.firstDropped = std::move(cell);
        }
        r->m_pendingStart = true;
    }

    static void onRecord(int, void* self)
    {
        auto* r = static_cast<Reader*>(self);
        if (!r->m_stopped && !r->m_onRecord(r->m_record))
            r->m_stopped = true;
        // The record is replaced as soon as the handler returns, so a handler must copy whatever
        // it wants to keep.
        r->m_record = CsvRecord();
        r->m_atRowStart = true;
        r->m_pendingStart = true;
    }

    Parser m_parser;
    const CsvRecordHandler& m_onRecord;
    std::optional<CsvProblem> m_problem;
    bool m_stopped = false;
    CsvRecord m_record;
    int m_line = 1, m_column = 1;
    int m_startLine = 1, m_startColumn = 1;
    bool m_pendingStart = true;
    bool m_atRowStart = true;
    bool m_afterCr = false;
};

bool needsQuotes(const std::string& field)
{
    // Blanks at either end need quotes because readCsv drops them around unquoted fields. A
    // semicolon is quoted as well, although csvRecord itself separates with commas.
    return field.find_first_of(",;\"\r\n") != std::string::npos
        || (!field.empty() && (isBlank(field.front()) || isBlank(field.back())));
}

} // namespace

std::string stripByteOrderMark(const std::string& bytes)
{
    return bytes.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0 ? bytes.substr(kByteOrderMark.size()) : bytes;
}

// Positions count from after the byte order mark, so the first visible character is at column 1.
std::optional<CsvProblem> readCsv(const std::string& bytes, char delimiter, const CsvRecordHandler& onRecord)
{
    return Reader(delimiter, onRecord).run(stripByteOrderMark(bytes));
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
        // A quote inside a quoted field is doubled: a"b is written as "a""b".
        for (const char c : fields[i])
            line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line + "\r\n";
}

} // namespace modcfg::plan
