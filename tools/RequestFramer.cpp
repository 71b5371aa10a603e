#include "RequestFramer.h"

#include "Commands.h"

#include <cstring>
#include <utility>

namespace {

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

void RequestFramer::Feed(const std::string& bytes, Clock::time_point now)
{
    if (bytes.empty())
        return;
    FPending += bytes;
    FLastByte = now;
}

std::optional<std::string> RequestFramer::TakeComplete()
{
    const std::size_t length = CompleteLength();
    if (length == 0)
        return std::nullopt;
    std::string request = FPending.substr(0, length);
    FPending.erase(0, length);
    return request;
}

std::optional<std::string> RequestFramer::TakeSilent(Clock::time_point now)
{
    if (FPending.empty() || now < FLastByte + kSilence)
        return std::nullopt;
    return std::exchange(FPending, std::string());
}

std::optional<RequestFramer::Clock::time_point> RequestFramer::SilenceDeadline() const
{
    if (FPending.empty())
        return std::nullopt;
    return FLastByte + kSilence;
}

std::size_t RequestFramer::CompleteLength() const
{
    for (const char* request : {modcfg::kIdentifyRequest, modcfg::kReadParamsRequest,
                                modcfg::kRestoreDefaultsRequest}) {
        if (StartsWith(FPending, request))
            return std::strlen(request);
    }
    if (StartsWith(FPending, modcfg::kVolumePrefix)) {
        const std::size_t length = std::strlen(modcfg::kVolumePrefix) + 1; // and the level
        return FPending.size() >= length ? length : 0;
    }
    if (StartsWith(FPending, modcfg::kWritePrefix)) {
        const std::size_t end = FPending.find(modcfg::kWriteTerminator, std::strlen(modcfg::kWritePrefix));
        return end == std::string::npos ? 0 : end + std::strlen(modcfg::kWriteTerminator);
    }
    return 0;
}
