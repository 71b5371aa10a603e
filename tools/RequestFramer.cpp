#include "RequestFramer.h"

#include <utility>

namespace {

const std::string kPrefix = "AAFA";
const std::string kTerminator = "\\r\\n";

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
    if (FPending.size() < kPrefix.size() + 1 || FPending.compare(0, kPrefix.size(), kPrefix) != 0)
        return 0;
    switch (FPending[kPrefix.size()]) {
    case 'A':
    case '1':
    case '2':
        return 5;
    case '4':
        return FPending.size() >= 6 ? 6 : 0;
    case '3': {
        const std::size_t end = FPending.find(kTerminator, 5);
        return end == std::string::npos ? 0 : end + kTerminator.size();
    }
    default:
        return 0;
    }
}
