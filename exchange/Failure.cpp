#include "Failure.h"

#include <cstdio>

namespace modcfg::exchange {

const char* codeName(ExitCode exit)
{
    switch (exit) {
    case ExitCode::Ok: return "ok";
    case ExitCode::Differences: return "differences";
    case ExitCode::Usage: return "usage";
    case ExitCode::InvalidPlan: return "invalid_plan";
    case ExitCode::PortNotFound: return "port_not_found";
    case ExitCode::PermissionDenied: return "permission_denied";
    case ExitCode::PortBusy: return "port_busy";
    case ExitCode::NoReply: return "no_reply";
    case ExitCode::UnexpectedReply: return "unexpected_reply";
    case ExitCode::NotVerified: return "not_verified";
    case ExitCode::BackupFailed: return "backup_failed";
    case ExitCode::FileError: return "file_error";
    case ExitCode::Interrupted: return "interrupted";
    }
    return "unknown";
}

std::string quoteBytes(const std::string& bytes, std::size_t limit)
{
    const std::size_t shown = bytes.size() < limit ? bytes.size() : limit;
    std::string hex;
    std::string text;
    for (std::size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        char pair[4];
        std::snprintf(pair, sizeof pair, i ? " %02x" : "%02x", c);
        hex += pair;
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    }
    std::string quoted = hex + "  \"" + text + "\"";
    if (shown < bytes.size())
        quoted += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return bytes.empty() ? std::string("nothing") : quoted;
}

} // namespace modcfg::exchange
