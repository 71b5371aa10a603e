#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace modcfg::plan {

// The largest plan file read: CHIRP exports of whole repeater lists run to a
// few megabytes.
constexpr std::size_t kMaxPlanBytes = 16 * 1024 * 1024;

// Why a plan file was not read.
class PlanSourceError : public std::runtime_error {
public:
    enum class Kind {
        Unreadable, // the system refused: no such file, permission, I/O error
        NotAPlan    // not a regular file, or larger than kMaxPlanBytes
    };
    PlanSourceError(Kind kind, const std::string& message, std::string reason)
        : std::runtime_error(message), m_kind(kind), m_reason(std::move(reason))
    {
    }
    Kind kind() const { return m_kind; }
    // What is wrong with the file, without its name or advice ("a pipe
    // (FIFO)", "No such file or directory"), for a front end's own words.
    const std::string& reason() const { return m_reason; }

private:
    Kind m_kind;
    std::string m_reason;
};

// The bytes of a plan: a regular file of at most `limit` bytes, or standard
// input for "-". Anything else (a FIFO, a device, a folder) is refused before
// a byte is read, so nothing blocks; so is a file larger than `limit`. Memory
// is the file's size.
std::string readPlanSource(const std::string& path, std::size_t limit = kMaxPlanBytes);

// A file's bytes by the same rules, where "-" is a file of that name: what the
// window programs read (plans, backups), which have no standard input.
std::string readPlanFile(const std::string& path, std::size_t limit = kMaxPlanBytes);

} // namespace modcfg::plan
