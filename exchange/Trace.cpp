/*
 * Logs the traffic on a port as text, with a time and a hex dump for each transfer. The public
 * calls take m_mutex, format an entry and pass it to put(), which hands it to the OutputFile. A
 * write error does not disturb the traffic: the first one is kept, later entries are dropped, and
 * failure() or close() tells of it.
 */
#include "Trace.h"

#include <cstdio>

namespace modcfg::exchange {

namespace {

constexpr std::size_t kBytesPerLine = 16;
// Eleven columns of time plus the space after it, so that a dump lines up under its label.
const std::string kIndent(12, ' ');

std::string milliseconds(std::chrono::microseconds at)
{
    char text[32];
    // Microseconds become milliseconds with three decimals: 1234567 prints as 1234.567, padded on
    // the left to eleven characters.
    std::snprintf(text, sizeof text, "%11.3f", static_cast<double>(at.count()) / 1000.0);
    return text;
}

} // namespace

std::string hexDump(const std::string& bytes, const std::string& indent)
{
    std::string out;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kBytesPerLine) {
        char line[24];
        std::snprintf(line, sizeof line, "%04zx ", offset);
        std::string hex;
        std::string text;
        for (std::size_t i = offset; i < offset + kBytesPerLine; ++i) {
            if (i >= bytes.size()) {
                // A short last line is filled up with the width of the missing bytes, which keeps
                // the text column in place.
                hex += "   ";
                continue;
            }
            // Without the cast a byte such as 0xff could be negative and print as ffffffff.
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            char pair[4];
            std::snprintf(pair, sizeof pair, " %02x", c);
            hex += pair;
            text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
        }
        out += indent + line + hex + "  " + text + "\n";
    }
    return out;
}

TextTrace::TextTrace(OutputFile file, const std::string& heading) : m_file(std::move(file))
{
    std::lock_guard<std::mutex> lock(m_mutex);
    put((heading.empty() ? std::string() : "# " + heading + "\n")
        + "# times in ms since the port was opened; RX bursts end with the line falling silent\n");
}

// The caller must hold m_mutex; locking it again here would deadlock.
void TextTrace::put(const std::string& text)
{
    if (m_failure || m_closed)
        return;
    try {
        m_file.write(text);
    } catch (const OutputError& e) {
        m_failure = e;
    }
}

std::optional<Failure> TextTrace::failure() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure ? std::optional<Failure>(m_failure->failure()) : std::nullopt;
}

void TextTrace::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_failure && !m_closed) {
        // Set before the commit, so a failed one is not tried again; a second close() throws the
        // same error. After an earlier write error the file is not committed at all.
        m_closed = true;
        try {
            m_file.commit();
        } catch (const OutputError& e) {
            m_failure = e;
        }
    }
    if (m_failure)
        throw *m_failure;
}

void TextTrace::sent(std::chrono::microseconds at, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record(at, "TX request " + std::to_string(++m_requests), bytes);
}

void TextTrace::received(std::chrono::microseconds at, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record(at, "RX burst " + std::to_string(++m_bursts), bytes);
}

void TextTrace::note(std::chrono::microseconds at, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    put(milliseconds(at) + " -- " + text + "\n");
}

void TextTrace::record(std::chrono::microseconds at, const std::string& what, const std::string& bytes)
{
    put(milliseconds(at) + " " + what + ", " + std::to_string(bytes.size())
        + (bytes.size() == 1 ? " byte\n" : " bytes\n") + hexDump(bytes, kIndent));
}

} // namespace modcfg::exchange
