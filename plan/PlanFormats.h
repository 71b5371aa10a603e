#pragma once

// The plan file formats behind readPlan/writePlan: one row of the format
// table each (PlanFormatTable.cpp lists them).
#include "PlanFile.h"

#include <array>

namespace modcfg::plan {

// Collects the diagnostics of one file: the first kMaxDiagnostics of them,
// then how many more there were (a file of a million bad cells must not
// become a million messages).
class Report {
public:
    static constexpr std::size_t kMaxDiagnostics = 100;

    Report(std::string file, Diagnostics& out) : m_file(std::move(file)), m_out(out) {}

    void error(int line, int column, const std::string& message)
    {
        add(Diagnostic::Severity::Error, line, column, {}, message);
    }
    void warning(int line, int column, const std::string& message)
    {
        add(Diagnostic::Severity::Warning, line, column, {}, message);
    }
    // A problem the user mends by naming a row, with the command line's words for it.
    void toRemedy(Diagnostic::Severity severity, int line, int column, const std::string& message,
                  const std::string& commandLineMessage)
    {
        if (add(severity, line, column, {}, message)) {
            m_out.back().remedy = Diagnostic::Remedy::ChooseTonesRow;
            m_out.back().commandLineMessage = commandLineMessage;
        }
    }
    void errorAt(const std::string& path, const std::string& message)
    {
        add(Diagnostic::Severity::Error, 0, 0, path, message);
    }
    void warningAt(const std::string& path, const std::string& message)
    {
        add(Diagnostic::Severity::Warning, 0, 0, path, message);
    }

    // Adds the count of what was left out, if anything.
    void finish()
    {
        if (m_dropped == 0)
            return;
        const std::size_t dropped = m_dropped;
        m_dropped = 0;
        m_added = 0;
        add(m_droppedError ? Diagnostic::Severity::Error : Diagnostic::Severity::Warning, 0, 0, {},
            std::to_string(dropped) + " more problem(s) not listed");
    }

private:
    bool add(Diagnostic::Severity severity, int line, int column, const std::string& path, const std::string& message)
    {
        if (m_added >= kMaxDiagnostics) {
            ++m_dropped;
            m_droppedError = m_droppedError || severity == Diagnostic::Severity::Error;
            return false;
        }
        ++m_added;
        Diagnostic d;
        d.severity = severity;
        d.file = m_file;
        d.line = line;
        d.column = column;
        d.path = path;
        d.message = message;
        m_out.push_back(std::move(d));
        return true;
    }

    std::string m_file;
    Diagnostics& m_out;
    std::size_t m_added = 0, m_dropped = 0;
    bool m_droppedError = false;
};

// How surely a file's text is of a format; the surest of the candidates wins.
enum class Detection { NotThis, Plausible, Certain };

// What the programs know of one format. Every field a new format needs is
// here: choosing a format, running it, modcfgctl's --format and the window's
// file dialogs all go through these rows.
struct FormatRow {
    const char* name;                      // modcfgctl's --format value
    const char* title;                     // how help texts name it
    const char* note;                      // said after the name in lists, or nullptr
    std::array<const char*, 2> extensions; // lower case, without the dot; nullptr past the last
    bool writtenByExtension;               // a file named with one of them is written in this format
    // `text` is the file's text without a byte order mark.
    Detection (*detect)(const std::string& text);
    ChannelPlan (*read)(const std::string& text, Report& report, const ReadOptions& options);
    std::string (*write)(const ChannelPlan& plan, Report& report);
    const char* dialogFilter; // the window's Open/Save Plan filter label, or nullptr when not offered there
};

// The first character of `text` past blanks and line ends; '\0' when there is none.
inline char firstVisible(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    return first == std::string::npos ? '\0' : text[first];
}

// The table, in order; the first row is the default format.
const std::vector<const FormatRow*>& formatTable();

ChannelPlan readJsonPlan(const std::string& bytes, Report& report);
std::string writeJsonPlan(const ChannelPlan& plan);

ChannelPlan readCsvPlan(const std::string& bytes, Report& report);
std::string writeCsvPlan(const ChannelPlan& plan, Report& report);

ChannelPlan readChirpPlan(const std::string& bytes, Report& report, const ReadOptions& options);
std::string writeChirpPlan(const ChannelPlan& plan, Report& report);

// True when the first record of a CSV text names CHIRP's Location and Frequency columns.
bool hasChirpHeader(const std::string& bytes);

// Lists the fields of `plan` a channels-only format does not carry.
void warnNotCarried(const ChannelPlan& plan, const std::string& formatLabel, bool carriesTones, bool carriesBandwidth,
                    Report& report);

} // namespace modcfg::plan
