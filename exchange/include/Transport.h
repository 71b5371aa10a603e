#pragma once

#include "Commands.h"

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

namespace modcfg::exchange {

// What kind of exchange a request is: a Query is repeated when no reply
// comes and may be interrupted; a Change is sent once, and once sent its
// reply is awaited even when cancelled.
using Exchange = modcfg::RequestKind;

// Thrown when an exchange gets no reply in time.
class NoReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Thrown when an exchange was stopped (or one was to start after a stop).
class CancelledError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether a reply, its closing CR LF included, is what the operation that
// asked can read (an identity, a block of a block's size).
using ReplyCheck = std::function<bool(const std::string& reply)>;

// One request, one reply burst: how the module's operations (Module) reach
// the module. ModuleLink blocks on its own reader; the window's adapter runs
// its transaction with the window's event loop.
class Transport {
public:
    virtual ~Transport() = default;

    // Sends `request` and returns the module's reply burst as it came, its
    // closing CR LF included. `replyBytes` is the longest reply expected.
    // Throws NoReplyError or CancelledError.
    virtual std::string exchange(const std::string& request, std::size_t replyBytes, Exchange kind) = 0;

    // As exchange(). A transport whose replies may be stale or cut (a
    // network port) asks again, as when nothing came, when `fits` refuses a
    // reply, and returns the last reply when none fit.
    virtual std::string exchangeChecked(const std::string& request, std::size_t replyBytes, Exchange kind,
                                        const ReplyCheck& fits)
    {
        (void)fits;
        return exchange(request, replyBytes, kind);
    }

    // The port as messages name it: a device path, which is also what is
    // checked when the port seems to have gone away.
    virtual std::string name() const = 0;

    // Requests handed to the line so far; one stopped before it went out is
    // not counted. Tells whether a change may have reached the module.
    virtual std::size_t requestsSent() const = 0;

    // The device went away (a pulled adapter, a dropped connection): no
    // reply can come any more.
    virtual bool deviceGone() const { return false; }
};

} // namespace modcfg::exchange
