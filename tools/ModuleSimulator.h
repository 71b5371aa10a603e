#pragma once

#include "Edition.h"
#include "Faults.h"
#include "Line.h"
#include "Requests.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modcfg::sim {

struct ModuleSimulatorOptions {
    modcfg::Edition edition = modcfg::Edition::Bandwidth;
    std::string portDirectory;    // empty: the user's port directory
    std::optional<unsigned> port; // empty: the lowest free number
    // What the tool sends reaches the module one byte time after another, as
    // over the module's line, however fast the tool's writes return (modsim
    // does so unless told otherwise).
    bool paceRequests = false;
};

// A simulated module on a pseudo-terminal published as "COMn". It answers
// the tool's requests like the module, ends every reply with CR LF and paces
// every byte it sends at the module's line rate; the bytes it receives can arrive at that
// pace too (ModuleSimulatorOptions::paceRequests). It serves one request at a
// time, in order, as the module does: a reply held back holds back the
// replies after it. Its own thread serves the line; every
// member may be called from any thread. Destruction stops it and removes
// the port.
//
// Faults change only the replies: each request is still logged and carried
// out, except where a fault says otherwise ("ack-no-store",
// "fall-silent-on-write", "refuse-writes").
class ModuleSimulator {
public:
    static constexpr std::chrono::nanoseconds kByteTime = modcfg::kByteTime;

    // Throws std::runtime_error when the port cannot be set up.
    explicit ModuleSimulator(const ModuleSimulatorOptions& options = {});
    ~ModuleSimulator();
    ModuleSimulator(const ModuleSimulator&) = delete;
    ModuleSimulator& operator=(const ModuleSimulator&) = delete;

    unsigned port() const;
    const std::string& devicePath() const;
    const std::string& linkPath() const;

    // The module's state.
    void setIdentity(const std::string& model, const std::string& version); // "<model>_VER<version>"
    std::string identityText() const;
    void setBlock(const std::string& bytes); // what "AAFA1" serves, any length
    std::string block() const;
    std::string volume() const; // the level last set by "AAFA4n", "" before

    // Every request received, in order: complete ones as soon as they parse,
    // anything else after 30 ms of silence.
    std::vector<std::string> requests() const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    void clearRequests();

    // What a query answers (protocol/Requests.h), as it is sent: the values
    // beside the identity and the block.
    void setAnswer(modcfg::RequestId query, const std::string& payload);

    // Faults, by the names of faults() (Faults.h): setFault("no-reply"),
    // setFault("delay", 300ms), setFault("raw-all", "OK"). A name that is
    // none, or a value the fault does not take, throws std::invalid_argument.
    void setFault(std::string_view name, const FaultValue& value = true);
    void clearFault(std::string_view name);
    void vanish(); // the device goes away; returns once it has
    bool vanished() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// The edition an --edition value names: "standard", or "bw" (as modcfgctl and
// the plan files say) and "bandwidth" for the other; nothing for anything else.
std::optional<modcfg::Edition> editionFromOption(const std::string& value);

} // namespace modcfg::sim
