#pragma once

#include "Failure.h"

#include <string>
#include <string_view>

namespace modcfg::exchange {

// A file could not be written: exit FileError, "Cannot write NAME: REASON."
// with the system's reason kept apart for callers that word it their own way.
class OutputError : public FailureError {
public:
    OutputError(const std::string& name, const std::string& reason);
    const std::string& reason() const { return m_reason; }

private:
    std::string m_reason;
};

// A file the tool writes, checked to the end: a write that fails, the sync
// to disk and the close all throw OutputError naming the file and the
// system's reason. Nothing counts as written before commit() returns.
// Standard output whose reader has gone (EPIPE) is no error: the process
// ends at once by SIGPIPE, without a message, as ls and git end.
class OutputFile {
public:
    enum class Mode {
        Replace,  // a whole document, written aside and put in place by commit(); the old file stays until then
        Truncate, // written as it goes (a trace)
        Append    // added to what the file holds (a report)
    };

    // "-" is standard output. A path that exists and is not a regular file
    // (/dev/full, a FIFO, a terminal) is written in place in every mode, and
    // so is, in Replace, a file whose folder this user may not write to.
    OutputFile(const std::string& path, Mode mode);
    static OutputFile standardOutput();
    static OutputFile standardError();
    // A new file in `directory` that gets its name from commitNew().
    static OutputFile unnamed(const std::string& directory);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Not committed: a file written aside is removed; others are closed.
    ~OutputFile();

    // The path as given, or "standard output".
    const std::string& name() const { return m_name; }

    void write(std::string_view bytes);
    // On disk now (fsync of a regular file), without closing.
    void sync();
    // Synced, put in place (the folder synced after a rename) and closed;
    // standard output and error are synced only.
    void commit();
    // For unnamed(): synced and linked as `path` unless something (a file,
    // a symbolic link) has that name already: then false, and another name
    // may be tried. True once the name and the folder entry are on disk.
    bool commitNew(const std::string& path);

private:
    OutputFile() = default;
    int openAside(const std::string& directory, const std::string& base);
    void discard() noexcept;
    [[noreturn]] void fail(int error) const;

    std::string m_name;
    int m_fd = -1;
    bool m_owned = true;     // false for standard output and error
    std::string m_target;    // where commit() puts a file written aside
    std::string m_aside;     // the file written aside, "" when unnamed or written in place
    std::string m_directory; // the folder synced after a rename or link, "" when none
    bool m_done = false;
};

} // namespace modcfg::exchange
