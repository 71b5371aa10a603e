#include "ModuleLink.h"

#include "SerialSession.h"

#include <utility>

namespace modcfg::exchange {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Larger than any reply, so that a reply is always ended by its silence.
constexpr std::size_t kBurstCapacity = 4096;

} // namespace

milliseconds exchangeDeadline(std::size_t requestBytes, std::size_t replyBytes, milliseconds margin)
{
    const auto line = kByteTime * static_cast<long>(requestBytes + replyBytes);
    return std::chrono::ceil<milliseconds>(line) + kReplySilence + margin;
}

ModuleLink::ModuleLink(std::unique_ptr<SerialDevice> device, std::string devicePath, LinkOptions options)
    : FDevicePath(std::move(devicePath)), FOptions(options), FOpened(Clock::now())
{
    FSession = std::make_unique<SerialSession>(std::move(device), kBurstCapacity,
                                               [this](std::string burst) { onBurst(std::move(burst)); });
}

ModuleLink::~ModuleLink()
{
    FSession.reset(); // stops the reader before the members it uses go
}

std::chrono::microseconds ModuleLink::sinceOpen() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - FOpened);
}

void ModuleLink::onBurst(std::string burst)
{
    if (FOptions.trace)
        FOptions.trace->received(sinceOpen(), burst);
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FBursts.push_back(std::move(burst));
    }
    FChanged.notify_all();
}

void ModuleLink::cancel()
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FCancelled = true;
    }
    FChanged.notify_all();
}

bool ModuleLink::cancelled() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FCancelled;
}

std::string ModuleLink::exchange(const std::string& request, std::size_t replyBytes, Exchange kind)
{
    const milliseconds deadline = FOptions.timeout.value_or(exchangeDeadline(request.size(), replyBytes, FOptions.margin));
    const int attempts = 1 + (kind == Exchange::Query ? std::max(FOptions.retries, 0) : 0);
    for (int i = 0; i < attempts; ++i) {
        if (i > 0 && FOptions.trace)
            FOptions.trace->note(sinceOpen(), "no reply within " + std::to_string(deadline.count()) + " ms; asking again");
        if (std::optional<std::string> reply = attempt(request, deadline, kind))
            return *reply;
    }
    if (FOptions.trace)
        FOptions.trace->note(sinceOpen(), "no reply within " + std::to_string(deadline.count()) + " ms");
    throw NoReplyError("no reply within " + std::to_string(deadline.count()) + " ms");
}

// A burst that came before the request is stale (a late reply to an earlier
// attempt, or noise) and is dropped.
std::optional<std::string> ModuleLink::attempt(const std::string& request, milliseconds deadline, Exchange kind)
{
    std::unique_lock<std::mutex> lock(FMutex);
    if (FCancelled)
        throw CancelledError("cancelled");
    FBursts.clear();
    lock.unlock();
    if (FOptions.trace)
        FOptions.trace->sent(sinceOpen(), request);
    FSession->Write(request);
    const auto until = Clock::now() + deadline;
    lock.lock();
    const bool interruptible = kind == Exchange::Query;
    FChanged.wait_until(lock, until, [&] { return !FBursts.empty() || (interruptible && FCancelled); });
    if (!FBursts.empty()) {
        std::string reply = std::move(FBursts.front());
        FBursts.pop_front();
        return reply;
    }
    if (FCancelled)
        throw CancelledError("cancelled");
    return std::nullopt;
}

} // namespace modcfg::exchange
