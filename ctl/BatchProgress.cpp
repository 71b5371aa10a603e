#include "BatchProgress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

namespace modcfg::ctl {

namespace {

// Longer lines would wrap and throw the cursor arithmetic off.
std::size_t TerminalColumns()
{
    winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col - 1;
    return 79;
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

void Put(const std::string& text)
{
    std::fputs(text.c_str(), stderr);
}

} // namespace

BatchProgress::BatchProgress(bool terminal, bool quiet) : FTerminal(terminal), FQuiet(quiet) {}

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
        line += ": " + FirstLine(detail);
    return line;
}

void BatchProgress::update(const std::string& port, const std::string& state, const std::string& detail)
{
    if (FQuiet)
        return;
    const std::string line = lineFor(port, state, detail);
    std::lock_guard<std::mutex> lock(FMutex);
    if (!FTerminal) {
        Put(line + "\n");
        std::fflush(stderr);
        return;
    }
    auto it = std::find_if(FLines.begin(), FLines.end(), [&](const auto& l) { return l.first == port; });
    if (it == FLines.end())
        FLines.emplace_back(port, line);
    else
        it->second = line;
    redraw();
}

void BatchProgress::note(const std::string& text)
{
    std::lock_guard<std::mutex> lock(FMutex);
    if (FTerminal)
        erase();
    Put(text + "\n");
    if (FTerminal)
        redraw();
    std::fflush(stderr);
}

void BatchProgress::erase()
{
    if (FDrawn > 0)
        Put("\x1b[" + std::to_string(FDrawn) + "A\r\x1b[J"); // up to the first port line, clear below
    FDrawn = 0;
}

void BatchProgress::redraw()
{
    const std::size_t columns = TerminalColumns();
    std::string screen;
    if (FDrawn > 0)
        screen += "\x1b[" + std::to_string(FDrawn) + "A";
    for (const auto& [port, line] : FLines)
        screen += "\r\x1b[2K" + line.substr(0, columns) + "\n";
    FDrawn = FLines.size();
    Put(screen);
    std::fflush(stderr);
}

} // namespace modcfg::ctl
