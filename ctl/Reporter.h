#pragma once

#include "Failure.h"

#include <QJsonObject>

#include <functional>
#include <optional>
#include <string>

namespace modcfg::ctl {

// Where the tool's output goes: data to stdout, messages to stderr; with
// --json one JSON document on stdout instead of the data and the error.
// Output that stdout cannot take is a failure (FileError), never a success.
class Reporter {
public:
    Reporter(bool json, bool quiet, bool verbose) : m_json(json), m_quiet(quiet), m_verbose(verbose) {}

    // Closes the outputs whose outcome belongs to the result (the trace)
    // and gives their first failure; called once before a success is told,
    // so that the document printed agrees with the exit status.
    using Settle = std::function<std::optional<exchange::Failure>()>;
    void settleBeforeResult(Settle settle) { m_settle = std::move(settle); }

    void message(const std::string& text) const; // stderr, unless -q
    void detail(const std::string& text) const;  // stderr, with -v only
    // stdout, in text mode only; throws exchange::OutputError when stdout
    // cannot take it.
    void data(const std::string& text) const;
    // One JSON document on stdout; throws exchange::OutputError.
    void document(const QJsonObject& object) const;

    // The result: `fields` as {"ok": true, ...} with --json, else `text` on
    // stdout. An output that failed to settle makes it FileError: with
    // --json {"ok": false, "error": {...}, ...fields}, else `text` and the error.
    int succeed(const QJsonObject& fields, const std::string& text) const;
    // A failure: {"ok": false, "error": {...}, ...extra} on stdout with --json,
    // else "modcfgctl: message" and the hint on stderr. Returns the exit code.
    int fail(const exchange::Failure& failure, const QJsonObject& extra = {}) const;
    // "modcfgctl: message" and the hint on stderr, with --json too.
    void error(const exchange::Failure& failure) const;

    // A message as it may be shown on a terminal: control bytes from names
    // and values in it escaped, its line breaks kept.
    static std::string shown(const std::string& message);

private:
    bool m_json;
    bool m_quiet;
    bool m_verbose;
    Settle m_settle;
};

QString qs(const std::string& text);

} // namespace modcfg::ctl
