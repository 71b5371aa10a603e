#pragma once

#include "Edition.h"
#include "Requests.h"

#include <map>
#include <optional>
#include <string>

namespace modcfg::sim {

// What the module does with each request, without any I/O: it holds what
// each query answers (an identity, a parameter block of its edition: the
// default image at start) and the volume, and carries out the changes. The
// requests and their replies' forms are the protocol's (protocol/Requests.h).
class ModuleBehaviour {
public:
    explicit ModuleBehaviour(modcfg::Edition edition);

    // The reply to `request` without its closing CR LF; nothing for a
    // request the module does not know.
    std::optional<std::string> respond(const std::string& request);

    modcfg::Edition edition() const { return m_edition; }

    // What a query answers, as it is sent (any length, unchecked).
    void setAnswer(modcfg::RequestId query, const std::string& payload) { m_answers[query] = payload; }
    std::string answer(modcfg::RequestId query) const;

    void setIdentity(const std::string& model, const std::string& version);
    std::string identityText() const { return answer(modcfg::RequestId::Identify); }

    void setBlock(const std::string& bytes) { setAnswer(modcfg::RequestId::ReadParams, bytes); }
    std::string block() const { return answer(modcfg::RequestId::ReadParams); }
    void RestoreDefaults();

    const std::string& volume() const { return m_volume; } // the level last set, "" before

private:
    bool carryOut(const modcfg::ReceivedRequest& request);
    bool storeWrite(const std::string& request);

    modcfg::Edition m_edition;
    std::map<modcfg::RequestId, std::string> m_answers;
    std::string m_volume;
};

} // namespace modcfg::sim
