#pragma once

#include "SerialDevice.h"

#include <memory>
#include <string>
#include <vector>

// The kinds of port a target can name, each described once: how a user
// writes it, whether it is a device on this computer, how it is opened, and
// the steps of reaching it that a diagnosis shows. A target that no kind's
// scheme claims is a device path.
namespace modcfg::serial {

// One step of reaching a port: "address", "name", "server", "line", "holder".
struct ReachStep {
    std::string name;
    bool passed = false;
    std::string detail; // what was found
    std::string hint;   // what to do, for a step that failed
    // Why a failed step failed, as opening would have thrown it.
    std::shared_ptr<const SerialOpenError> error;
};

// What reaching a port found: each step, and the open device once every one
// passed.
struct Reach {
    std::string name; // the port as messages name it
    std::vector<ReachStep> steps;
    std::unique_ptr<SerialDevice> device;
};

struct PortKind {
    const char* name;     // "serial device", "RFC 2217", "raw TCP"
    const char* listedAs; // what a port list says it is behind: "network serial server"
    const char* form;     // how a user writes one: "a device path", "rfc2217://HOST:PORT"
    const char* scheme;   // what such a target starts with ("rfc2217://"); "" for a device path
    // A device node on this computer: it is present or not, has owners and
    // permissions, and may be held by a process here.
    bool local;
    const char* goneHint;        // what to check when the port goes away during an exchange
    const char* unreachableHint; // what to check when a remote port cannot be reached
    // Throws TargetError when the target is not a valid one of its kind.
    void (*validate)(const std::string& target);
    std::unique_ptr<SerialDevice> (*open)(const std::string& target, const LineSettings& settings);
    // Opens it step by step; null for a local device, whose presence,
    // owners and holders are looked at on this computer instead.
    Reach (*reach)(const std::string& target, const LineSettings& settings);
};

// A target of a remote kind that is not a valid one (no port number,
// an unclosed bracket...). The message says what is wrong.
class TargetError : public std::invalid_argument {
public:
    TargetError(const std::string& message, const PortKind& kind) : std::invalid_argument(message), m_kind(&kind) {}
    const PortKind& kind() const { return *m_kind; }

private:
    const PortKind* m_kind;
};

const PortKind& portKindOf(const std::string& target);

// What a port target stands for: the target itself when a remote kind's
// scheme claims it, the target a symbolic link holds when one claims that
// (a port-directory entry made with `ln -s rfc2217://bench2:4001 COM5`),
// otherwise `path` unchanged.
std::string portTarget(const std::string& path);

// How each kind is written, for a message: "a device path,
// rfc2217://HOST:PORT or socket://HOST:PORT".
std::string portForms();

} // namespace modcfg::serial
