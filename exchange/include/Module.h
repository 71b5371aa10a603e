#pragma once

#include "Commands.h"
#include "Edition.h"
#include "Failure.h"
#include "ParamBlock.h"
#include "Transport.h"

#include <optional>
#include <string>

namespace modcfg::exchange {

// The module answered a change with its refusal: it did not carry it out.
class RefusedError : public FailureError {
public:
    using FailureError::FailureError;
};

// The module's operations over a transport (the blocking ModuleLink, or the
// window's link). Each judges the reply and throws
// FailureError with the exit code and a message naming the port:
// NoReply (7) when nothing came, PortNotFound (4) when the device went away,
// UnexpectedReply (8) for anything the module should not have said, as
// RefusedError when it answered a change with "ERR".
// CancelledError passes through.
class Module {
public:
    explicit Module(Transport& link) : m_link(link) {}

    // Any request: its reply's payload (without CR LF) for a query, nothing
    // more than the module's "OK" for a change. A query's reply that is not
    // of the request's shape (replyFits) is asked for again where the link
    // may, and then unexpected.
    std::string query(const Request& request);
    void change(const Request& request);

    Identity identify();
    // The block with its edition from its length (299 standard, 301 bw);
    // a length that does not fit `expected`, when given, is unexpected.
    ParamBlock readBlock(std::optional<Edition> expected = std::nullopt);
    void write(const WriteValues& values, Edition edition);
    void restoreDefaults();
    void setVolume(int level); // 0..4; anything else throws FailureError(Usage) before sending

    Transport& link() { return m_link; }

private:
    // The reply without its closing CR LF.
    std::string ask(const Request& request);

    Transport& m_link;
};

} // namespace modcfg::exchange
