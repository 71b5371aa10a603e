#pragma once

#include "Trace.h"
#include "Transport.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace modcfg::serial {
class SerialDevice;
class SerialSession;
} // namespace modcfg::serial

namespace modcfg::exchange {

inline constexpr std::chrono::milliseconds kDefaultMargin{500};
// How long after an exchange gave up its reply may still come. The module
// answers requests in order, so a reply still due delays every reply after it.
inline constexpr std::chrono::milliseconds kLateReplyWindow{2000};

// How long one exchange may take: the request and the reply on the line,
// the silence that ends the reply, and a margin for the module.
std::chrono::milliseconds exchangeDeadline(std::size_t requestBytes, std::size_t replyBytes,
                                           std::chrono::milliseconds margin = kDefaultMargin);

struct LinkOptions {
    std::optional<std::chrono::milliseconds> timeout; // replaces the sized deadline of every exchange
    int retries = 1;                                  // extra attempts for exchanges that change nothing
    std::chrono::milliseconds margin = kDefaultMargin;
    TraceSink* trace = nullptr; // not owned; outlives the link
};

// Blocking request/reply over one open port, for programs without an event
// loop; one link per port and thread. On a serial line a reply is one
// burst: the bytes up to the module's reply silence. On a network port a
// pause is the network's as often as the module's, so a reply is the bursts
// up to the one that makes it whole by the strict rule (its CR LF at the
// end, or the longest reply's size), within the deadline; a connection
// that drops before that is a port gone away. A reply cut short there, or
// one the operation cannot read (a stale one an earlier session left at
// the server), is asked for again like one that did not come.
// cancel() may be called from any thread.
//
// The module answers in order. A request whose reply did not come in time
// still owes one: a burst is that reply, not the reply to a later request.
// Within one exchange every attempt asks the same, so the first burst to
// come answers it; before another exchange sends anything, the replies still
// owed are awaited (up to kLateReplyWindow) and discarded.
class ModuleLink : public Transport {
public:
    ModuleLink(std::unique_ptr<modcfg::serial::SerialDevice> device, std::string devicePath, LinkOptions options = {});
    ~ModuleLink() override;
    ModuleLink(const ModuleLink&) = delete;
    ModuleLink& operator=(const ModuleLink&) = delete;

    const std::string& devicePath() const { return m_devicePath; }

    // Sends `request` and returns the module's reply burst as it came.
    // `replyBytes` is the longest reply expected and sizes the deadline.
    // Throws NoReplyError or CancelledError.
    std::string exchange(const std::string& request, std::size_t replyBytes, Exchange kind) override;
    std::string exchangeChecked(const std::string& request, std::size_t replyBytes, Exchange kind,
                                const ReplyCheck& fits) override;
    std::string name() const override { return m_devicePath; }

    void cancel();
    // Requests handed to the line so far; one cancelled before it went out is not counted.
    std::size_t requestsSent() const override;
    // The device went away (a pulled adapter, a dropped connection): no
    // reply can come any more.
    bool deviceGone() const override;
    // Added to every sized deadline: the port's own delay (a network round trip).
    std::chrono::milliseconds transitDelay() const { return m_transitDelay; }

private:
    std::optional<std::string> attempt(const std::string& request, std::size_t replyBytes,
                                       std::chrono::milliseconds deadline, Exchange kind, const ReplyCheck& fits);
    void discardLateReplies(std::unique_lock<std::mutex>& lock);
    // With m_mutex held: the next whole reply among what came, if there is
    // one. On a network port it ends at the first CR LF where what came
    // `fits` (any CR LF without `fits`), else at a CR LF that ends a burst
    // or at `replyBytes`; what follows it stays for the next reply.
    void splitLateReply(std::string& burst, const ReplyCheck& fits);
    std::optional<std::string> takeReply(std::size_t replyBytes, const ReplyCheck& fits);
    void owe(std::size_t replyBytes); // with m_mutex held
    void onBurst(std::string burst);
    void onGone();
    std::chrono::microseconds sinceOpen() const;

    const std::string m_devicePath;
    const LinkOptions m_options;
    const std::chrono::steady_clock::time_point m_opened;
    std::chrono::milliseconds m_transitDelay{0};
    bool m_network = false; // replies are whole by the strict rule, not by a silence
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_bursts;
    bool m_cancelled = false;
    std::size_t m_sent = 0;
    bool m_gone = false;
    std::size_t m_owed = 0;      // replies still due to attempts that gave up
    std::size_t m_owedBytes = 0; // the longest of those replies
    std::string m_partial;       // on a network port: the start of a reply still coming
    std::chrono::steady_clock::time_point m_lateUntil;
    std::unique_ptr<modcfg::serial::SerialSession> m_session; // last: its reader thread calls onBurst
};

} // namespace modcfg::exchange
