#pragma once

#include "Transport.h"

#include <functional>
#include <string>

class TKVComm;

namespace modcfg::link {

// The module's operations (exchange::Module) over the window's link: each
// exchange is one Transact with its designed wait, its FBusy refusal and
// the event dispatching that keeps the window alive meanwhile. The window's
// own messages stay with its handlers; failures reach the caller as the
// transport's exceptions.
class KVCommTransport : public exchange::Transport {
public:
    // Asked after every exchange: true stops the operation there (the port
    // was closed or the window is closing) with CancelledError.
    using StopCheck = std::function<bool()>;

    KVCommTransport(TKVComm& link, std::string portName, StopCheck stopped = {});

    std::string exchange(const std::string& request, std::size_t replyBytes, exchange::Exchange kind) override;
    std::string name() const override { return m_name; }
    std::size_t requestsSent() const override { return m_sent; }

private:
    void drainLateReply();

    TKVComm& m_link;
    std::string m_name;
    StopCheck m_stopped;
    std::size_t m_sent = 0;
    bool m_mayHaveLateReply = true; // an earlier request of the window may have timed out
};

} // namespace modcfg::link
