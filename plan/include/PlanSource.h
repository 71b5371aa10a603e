#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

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
    PlanSourceError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The bytes of a plan: a regular file of at most kMaxPlanBytes, or standard
// input for "-". Anything else (a FIFO, a device, a folder) is refused before
// a byte is read, so nothing blocks. Memory is the file's size.
std::string readPlanSource(const std::string& path);

} // namespace modcfg::plan
