#include "ModuleLink.h"

#include "Line.h"
#include "SerialSession.h"

#include <algorithm>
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
    const auto byteTime = std::chrono::ceil<std::chrono::microseconds>(kByteTime);
    const auto line = byteTime * static_cast<long>(requestBytes + replyBytes);
    return std::chrono::ceil<milliseconds>(line) + kReplySilence + margin;
}

ModuleLink::ModuleLink(std::unique_ptr<modcfg::serial::SerialDevice> device, std::string devicePath,
                       LinkOptions options)
    : m_devicePath(std::move(devicePath)), m_options(options), m_opened(Clock::now())
{
    m_transitDelay = device->transitDelay();
    m_network = device->isNetworkPort();
    m_session = std::make_unique<modcfg::serial::SerialSession>(
        std::move(device), kBurstCapacity, [this](std::string burst) { onBurst(std::move(burst)); },
        [this] { onGone(); });
}

ModuleLink::~ModuleLink()
{
    m_session.reset(); // stops the reader before the members it uses go
}

std::chrono::microseconds ModuleLink::sinceOpen() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_opened);
}

void ModuleLink::onBurst(std::string burst)
{
    if (m_options.trace)
        m_options.trace->received(sinceOpen(), burst);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bursts.push_back(std::move(burst));
    }
    m_changed.notify_all();
}

void ModuleLink::onGone()
{
    if (m_options.trace)
        m_options.trace->note(sinceOpen(), "the port went away");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gone = true;
    }
    m_changed.notify_all();
}

bool ModuleLink::deviceGone() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gone;
}

void ModuleLink::cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
}

std::size_t ModuleLink::requestsSent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

std::string ModuleLink::exchange(const std::string& request, std::size_t replyBytes, Exchange kind)
{
    return exchangeChecked(request, replyBytes, kind, {});
}

// On a serial line the first burst is the reply, whatever it holds (once a
// question was asked again, the first reply in it that fits). On a
// network port a reply `fits` refuses may be one still queued from an
// earlier session: its own reply is then owed, and the request asked again.
std::string ModuleLink::exchangeChecked(const std::string& request, std::size_t replyBytes, Exchange kind,
                                        const ReplyCheck& fits)
{
    const milliseconds deadline = m_options.timeout.value_or(
        exchangeDeadline(request.size(), replyBytes, m_options.margin) + m_transitDelay);
    const int attempts = 1 + (kind == Exchange::Query ? std::max(m_options.retries, 0) : 0);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        discardLateReplies(lock);
    }
    std::optional<std::string> refused;
    std::string why = "no reply within " + std::to_string(deadline.count()) + " ms";
    for (int i = 0; i < attempts; ++i) {
        if (i > 0 && m_options.trace)
            m_options.trace->note(sinceOpen(), why + "; asking again");
        if (std::optional<std::string> reply = attempt(request, replyBytes, deadline, kind, fits)) {
            if (!m_network || !fits || fits(*reply))
                return *reply;
            std::lock_guard<std::mutex> lock(m_mutex);
            owe(replyBytes);
            refused = std::move(reply);
            why = "a reply that does not answer the request";
            continue;
        }
        if (deviceGone())
            break;
        std::lock_guard<std::mutex> lock(m_mutex);
        why = m_partial.empty() ? "no reply within " + std::to_string(deadline.count()) + " ms"
                                : "an incomplete reply within " + std::to_string(deadline.count()) + " ms";
    }
    if (!deviceGone()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // What came is judged by the operation: a reply cut short is an error too.
        if (!m_partial.empty())
            return std::exchange(m_partial, {});
        if (refused)
            return *refused;
    }
    if (m_options.trace)
        m_options.trace->note(sinceOpen(), "no reply within " + std::to_string(deadline.count()) + " ms");
    throw NoReplyError("no reply within " + std::to_string(deadline.count()) + " ms");
}

void ModuleLink::owe(std::size_t replyBytes)
{
    ++m_owed;
    m_owedBytes = std::max(m_owedBytes, replyBytes);
    m_lateUntil = Clock::now() + kLateReplyWindow;
}

std::optional<std::string> ModuleLink::takeReply(std::size_t replyBytes, const ReplyCheck& fits)
{
    if (!m_network) {
        if (m_bursts.empty())
            return std::nullopt;
        std::string burst = std::move(m_bursts.front());
        m_bursts.pop_front();
        if (m_owed > 0 && fits && !fits(burst))
            splitLateReply(burst, fits);
        return burst;
    }
    if (m_bursts.empty() && m_partial.empty())
        return std::nullopt;
    for (; !m_bursts.empty(); m_bursts.pop_front())
        m_partial += m_bursts.front();
    // Replies that came together after a pause: the first CR LF that ends
    // one the operation can read ends this one (a block may hold CR LF).
    for (std::size_t end = m_partial.find(kReplyTerminator); end != std::string::npos;
         end = m_partial.find(kReplyTerminator, end + 1)) {
        const std::size_t size = end + kReplyTerminatorSize;
        if (!fits || fits(m_partial.substr(0, size))) {
            std::string reply = m_partial.substr(0, size);
            m_partial.erase(0, size);
            return reply;
        }
    }
    if (m_partial.size() >= replyBytes || replyPayload(m_partial))
        return std::exchange(m_partial, {});
    return std::nullopt;
}

// A question asked again: the late reply to the first asking and the reply
// to the second may come back to back, in one burst. The first reply that
// fits answers; the rest stays for the late-reply discard.
void ModuleLink::splitLateReply(std::string& burst, const ReplyCheck& fits)
{
    for (std::size_t end = burst.find(kReplyTerminator); end != std::string::npos;
         end = burst.find(kReplyTerminator, end + 1)) {
        const std::size_t size = end + kReplyTerminatorSize;
        if (size < burst.size() && fits(burst.substr(0, size))) {
            m_bursts.push_front(burst.substr(size));
            burst.resize(size);
            return;
        }
    }
}

// Nothing has been sent yet, so a cancel stops the wait whatever comes next.
void ModuleLink::discardLateReplies(std::unique_lock<std::mutex>& lock)
{
    while (m_owed > 0) {
        std::optional<std::string> late;
        m_changed.wait_until(lock, m_lateUntil, [&] {
            late = takeReply(m_owedBytes, {});
            return late || m_gone || m_cancelled;
        });
        if (m_cancelled)
            throw CancelledError("cancelled");
        if (!late) {
            m_owed = 0; // lost, not late (or the port went away)
            break;
        }
        --m_owed;
        if (m_options.trace)
            m_options.trace->note(sinceOpen(), "a late reply to an earlier request; discarded");
    }
    m_owedBytes = 0;
}

// A burst that came before the request and is owed to no one is noise, and
// is dropped. The first reply after it answers this exchange: either this
// attempt or an earlier one of the same exchange, and then the reply to this
// attempt is still owed.
std::optional<std::string> ModuleLink::attempt(const std::string& request, std::size_t replyBytes,
                                               milliseconds deadline, Exchange kind, const ReplyCheck& fits)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_cancelled)
        throw CancelledError("cancelled");
    if (m_owed == 0) {
        m_bursts.clear();
        m_partial.clear();
    }
    ++m_sent;
    lock.unlock();
    if (m_options.trace)
        m_options.trace->sent(sinceOpen(), request);
    m_session->write(request);
    const auto until = Clock::now() + deadline;
    lock.lock();
    const bool interruptible = kind == Exchange::Query;
    std::optional<std::string> reply;
    m_changed.wait_until(lock, until, [&] {
        reply = takeReply(replyBytes, fits);
        return reply || m_gone || (interruptible && m_cancelled);
    });
    if (reply) {
        if (m_owed > 0)
            m_lateUntil = Clock::now() + kLateReplyWindow;
        return reply;
    }
    owe(replyBytes);
    if (m_cancelled)
        throw CancelledError("cancelled");
    return std::nullopt;
}

} // namespace modcfg::exchange
