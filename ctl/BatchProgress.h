#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace modcfg::ctl {

// The state of every port of a batch on stderr. On a terminal one line per
// port, redrawn in place as its state changes; otherwise one plain line per
// change ("COM3: writing"). Any thread may call it.
class BatchProgress {
public:
    // `terminal`: redraw in place; `quiet`: say nothing but notes.
    BatchProgress(bool terminal, bool quiet);

    // stderr is a terminal that understands cursor movement.
    static bool stderrIsTerminal();

    void update(const std::string& port, const std::string& state, const std::string& detail);
    // A line of its own, above the port lines on a terminal.
    void note(const std::string& text);

private:
    static std::string lineFor(const std::string& port, const std::string& state, const std::string& detail);
    void redraw(); // with m_mutex held
    void erase();  // with m_mutex held: the port lines drawn so far

    std::mutex m_mutex;
    const bool m_terminal;
    const bool m_quiet;
    std::vector<std::pair<std::string, std::string>> m_lines; // port, its line
    std::size_t m_drawn = 0;
};

} // namespace modcfg::ctl
