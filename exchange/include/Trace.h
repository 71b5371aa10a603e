#pragma once

#include "OutputFile.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace modcfg::exchange {

// Receives every byte that crosses the line. `at` is the time since the port
// was opened. Called from the exchanging thread and the port's reader
// thread; implementations serialise as they need.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    // A request handed to the line.
    virtual void sent(std::chrono::microseconds at, const std::string& bytes) = 0;
    // One burst from the module: bytes that ended with the line falling
    // silent (or with the burst buffer full). `at` is when the silence ended it.
    virtual void received(std::chrono::microseconds at, const std::string& bytes) = 0;
    // An exchange's notes: deadline, retry, no reply.
    virtual void note(std::chrono::microseconds at, const std::string& text) = 0;
};

// The trace as text, one record per request or burst:
//     135.204 RX burst 2, 14 bytes
//             0000  4d 52 34 35 30 5f 56 45 52 31 2e 30 37 0d 0a  MR450_VER1.07..
// 16 bytes a line in hexadecimal and printable ASCII ('.' for the rest).
// Records come from threads that cannot stop for a file's fault: the first
// failure to write is kept (nothing more is written) and close() reports it.
class TextTrace final : public TraceSink {
public:
    explicit TextTrace(OutputFile file, const std::string& heading = {});

    // The first failure to write so far, if any.
    std::optional<Failure> failure() const;
    // Everything on disk and the file closed; throws OutputError for the
    // first failure, then or before. Records that come later (a stray
    // burst while the port closes) are dropped.
    void close();

    void sent(std::chrono::microseconds at, const std::string& bytes) override;
    void received(std::chrono::microseconds at, const std::string& bytes) override;
    void note(std::chrono::microseconds at, const std::string& text) override;

private:
    void record(std::chrono::microseconds at, const std::string& what, const std::string& bytes);
    void put(const std::string& text); // with m_mutex held

    mutable std::mutex m_mutex;
    OutputFile m_file;
    std::optional<OutputError> m_failure;
    std::size_t m_bursts = 0;
    std::size_t m_requests = 0;
    bool m_closed = false;
};

// "0000  41 41 46 41 41                                   AAFAA" lines.
std::string hexDump(const std::string& bytes, const std::string& indent);

} // namespace modcfg::exchange
