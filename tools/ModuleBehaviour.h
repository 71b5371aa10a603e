#pragma once

#include "Edition.h"

#include <optional>
#include <string>

// What the module does with each request, without any I/O: it holds an
// identity, a parameter block of its edition (the default image at start)
// and a volume.
class ModuleBehaviour {
public:
    static constexpr const char* kRefused = "ERR"; // the reply to a malformed write

    explicit ModuleBehaviour(modcfg::Edition edition);

    // The reply to `request` without its closing CR LF; nothing for a
    // request the module does not know.
    std::optional<std::string> Respond(const std::string& request);

    modcfg::Edition edition() const { return FEdition; }

    // Identify answers model, "_", "VER", version.
    void SetIdentity(const std::string& model, const std::string& version);
    const std::string& IdentityText() const { return FIdentity; }

    void SetBlock(const std::string& bytes) { FBlock = bytes; } // served as it is, any length
    const std::string& Block() const { return FBlock; }
    void RestoreDefaults();

    const std::string& Volume() const { return FVolume; } // the level last set, "" before

private:
    bool StoreWrite(const std::string& request);

    modcfg::Edition FEdition;
    std::string FIdentity;
    std::string FBlock;
    std::string FVolume;
};
