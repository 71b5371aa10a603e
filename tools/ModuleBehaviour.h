#pragma once

#include "Edition.h"

#include <optional>
#include <string>

namespace modcfg::sim {

// What the module does with each request, without any I/O: it holds an
// identity, a parameter block of its edition (the default image at start)
// and a volume.
class ModuleBehaviour {
public:
    explicit ModuleBehaviour(modcfg::Edition edition);

    // The reply to `request` without its closing CR LF; nothing for a
    // request the module does not know.
    std::optional<std::string> respond(const std::string& request);

    modcfg::Edition edition() const { return m_edition; }

    // Identify answers model, "_", "VER", version.
    void setIdentity(const std::string& model, const std::string& version);
    const std::string& identityText() const { return m_identity; }

    void setBlock(const std::string& bytes) { m_block = bytes; } // served as it is, any length
    const std::string& block() const { return m_block; }
    void RestoreDefaults();

    const std::string& volume() const { return m_volume; } // the level last set, "" before

private:
    bool storeWrite(const std::string& request);

    modcfg::Edition m_edition;
    std::string m_identity;
    std::string m_block;
    std::string m_volume;
};

} // namespace modcfg::sim
