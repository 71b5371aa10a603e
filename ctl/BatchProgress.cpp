/*
 * Shows the state of a batch's ports on stderr. update() turns a state into text with lineFor()
 * and either prints it at once or stores it in m_lines for redraw(), which repaints the whole
 * block. Between calls on a terminal the cursor rests just below the block and m_drawn holds its
 * height; note() relies on both to put its text above.
 */
#include "BatchProgress.h"

#include "Printable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

namespace modcfg::ctl {

namespace {

// Longer lines would wrap and throw the cursor arithmetic off.
std::size_t terminalColumns()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col - 1;
    return 79;
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

void put(const std::string& text)
{
    std::fputs(text.c_str(), stderr);
}

} // namespace

BatchProgress::BatchProgress(bool terminal, bool quiet) : m_terminal(terminal), m_quiet(quiet) {}

bool BatchProgress::stderrIsTerminal()
{
    const char* term = std::getenv("TERM");
    return isatty(STDERR_FILENO) && term && *term && std::strcmp(term, "dumb") != 0;
}

std::string BatchProgress::lineFor(const std::string& port, const std::string& state, const std::string& detail)
{
    std::string line = port + ": " + state;
    if (state == "done")
        line += ", verified";
    else if ((state == "failed" || state == "skipped") && !detail.empty())
        line += ": " + firstLine(detail);
    // Escaped as a whole, port and detail included, because a raw control character would upset
    // the cursor arithmetic.
    return escapeControls(line);
}

void BatchProgress::update(const std::string& port, const std::string& state, const std::string& detail)
{
    if (m_quiet)
        return;
    const std::string line = lineFor(port, state, detail);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_terminal) {
        put(line + "\n");
        std::fflush(stderr);
        return;
    }
    auto it = std::find_if(m_lines.begin(), m_lines.end(), [&](const auto& l) { return l.first == port; });
    if (it == m_lines.end())
        m_lines.emplace_back(port, line);
    else
        it->second = line;
    redraw();
}

void BatchProgress::note(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_terminal)
        erase();
    put(escapeControls(text, true) + "\n");
    // erase() has set m_drawn to 0, so redraw() paints the block afresh below the note instead of
    // moving up over it.
    if (m_terminal)
        redraw();
    std::fflush(stderr);
}

void BatchProgress::erase()
{
    // Guarded because terminals take a count of 0 in this sequence as 1.
    if (m_drawn > 0)
        put("\x1b[" + std::to_string(m_drawn) + "A\r\x1b[J"); // up to the first port line, clear below
    m_drawn = 0;
}

void BatchProgress::redraw()
{
    const std::size_t columns = terminalColumns();
    std::string screen;
    if (m_drawn > 0)
        screen += "\x1b[" + std::to_string(m_drawn) + "A";
    for (const auto& [port, line] : m_lines)
        screen += "\r\x1b[2K" + line.substr(0, columns) + "\n";
    // The block may grow: with m_drawn 2 and three lines, the cursor goes up 2, three rows are
    // written, and m_drawn becomes 3.
    m_drawn = m_lines.size();
    put(screen);
    std::fflush(stderr);
}

} // namespace modcfg::ctl
