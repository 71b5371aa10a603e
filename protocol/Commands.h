#pragma once

#include "Edition.h"
#include "ParamBlock.h"

#include <array>
#include <string>

namespace modcfg {

extern const char* const kIdentifyRequest;        // "AAFAA"
extern const char* const kReadParamsRequest;      // "AAFA1"
extern const char* const kRestoreDefaultsRequest; // "AAFA2"
extern const char* const kWritePrefix;            // "AAFA3"
extern const char* const kVolumePrefix;           // "AAFA4"
extern const char* const kWriteTerminator;        // backslash r backslash n, four characters

// The most bytes one reply burst brings; a longer burst is cut there.
inline constexpr int kReplyCapacity = 340;

// The plain values a write request is composed from.
struct WriteValues {
    std::array<std::string, kChannelCount> tx; // frequency texts, unchecked
    std::array<std::string, kChannelCount> rx;
    std::string txToneCode; // already written ToneCode texts
    std::string rxToneCode;
    std::string squelch;    // the squelch list's text, unchanged
    int bandwidthPosition = -1; // the bandwidth list's position (-1: none)
};

std::string buildWriteRequest(Edition edition, const WriteValues& values);
std::string buildVolumeRequest(const std::string& volumeText);

// The write values that the default image gives (for tests and the simulator).
WriteValues defaultWriteValues();

// "OK" with ASCII case ignored, exactly two characters, untrimmed.
bool isOkReply(const std::string& payload);

// The module's answer to a request it will not carry out (a write it cannot
// parse): "ERR", exactly, untrimmed.
extern const char* const kRefusedReply;
bool isRefusedReply(const std::string& payload);

struct Identity {
    std::string model;
    std::string version;
    bool operator==(const Identity& o) const { return model == o.model && version == o.version; }
};

// Splits the Identify payload at its first "_": the model before it, the
// version from the fourth character after it (three characters skipped).
Identity splitIdentity(const std::string& payload);

} // namespace modcfg
