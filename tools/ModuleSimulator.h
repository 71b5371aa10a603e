#pragma once

#include "Edition.h"
#include "Line.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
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

enum class RawReplyMode { Next, All };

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
// out, except where a fault says otherwise (setAckWithoutStore,
// setFallSilentOnWrite).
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

    // Faults.
    void setNoReply(bool on);
    void setReplyDelay(std::chrono::milliseconds delay);
    void setNextReplyDelay(std::chrono::milliseconds delay);       // the next reply only, on top of the above
    void setStoreTime(std::chrono::milliseconds time);             // a write is answered this long after it arrived
    void setDoubledReply(bool on);                                 // every reply sent twice, back to back
    void setRefuseWrites(bool on);                                 // a write is answered "ERR" and not stored
    void setSplitReply(std::chrono::milliseconds pause);           // 0: off; else halves with this pause between
    void setLowerCaseOk(bool on);                                  // "ok" instead of "OK"
    void setRawReply(const std::string& bytes, RawReplyMode mode); // sent exactly as given, no CR LF added
    void clearRawReply();
    void setNoise(bool on);             // a stream of bytes without pause, until turned off
    void setAckWithoutStore(bool on);   // a write is answered "OK" but the block stays as it was
    void setFallSilentOnWrite(bool on); // a write is not stored, and nothing is answered from then on
    void setSilentAfter(std::optional<std::size_t> requests); // no reply to any request after the first N
    void vanish();                                            // the device goes away; returns once it has
    bool vanished() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// "4f 4b0d0a" -> "OK\r\n"; blanks are skipped. Throws std::invalid_argument.
std::string bytesFromHex(const std::string& hex);

// The edition an --edition value names: "standard", or "bw" (as modcfgctl and
// the plan files say) and "bandwidth" for the other; nothing for anything else.
std::optional<modcfg::Edition> editionFromOption(const std::string& value);

} // namespace modcfg::sim
