#pragma once

#include "Edition.h"
#include "ParamBlock.h"
#include "Requests.h"

#include <array>
#include <cstddef>
#include <optional>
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

// Every reply of the module ends with CR LF.
extern const char* const kReplyTerminator;
inline constexpr std::size_t kReplyTerminatorSize = 2;

// The longest replies, their CR LF included: the identity, the block, one
// value, "OK".
inline constexpr std::size_t kIdentityReplyBytes = 32;
inline constexpr std::size_t kBlockReplyBytes = kMaxBlockSize + kReplyTerminatorSize;
inline constexpr std::size_t kValueReplyBytes = 32;
inline constexpr std::size_t kOkReplyBytes = 2 + kReplyTerminatorSize;

// A reply judged strictly: the burst without its closing CR LF, nothing
// when it does not end with CR LF.
std::optional<std::string> replyPayload(const std::string& burst);
// How much of a burst the window's link keeps as the payload: the closing
// two bytes are dropped unchecked, and no more than kReplyCapacity is kept.
int designedPayloadLength(int burstLength);
// The burst that carries `payload`: the payload and CR LF.
std::string framedReply(const std::string& payload);

// The volume levels, 0 to kMaxVolume.
inline constexpr int kMaxVolume = 4;
constexpr bool isVolumeLevel(int level)
{
    return level >= 0 && level <= kMaxVolume;
}
// Why a level is none: "volume 7 is out of range: 0 to 4".
std::string volumeRangeText(int level);

struct WriteValues;

// One request to the module: its bytes, the longest reply it gets (CR LF
// included), what the reply is, and how messages name it ("read request").
struct Request {
    std::string bytes;
    std::size_t replyBytes = 0;
    RequestKind kind = RequestKind::Query;
    std::string what;
    ReplyShape reply = ReplyShape::Ok;
};

// The request of a row of requestForms(), `tail` after its text.
Request requestOf(RequestId id, const std::string& tail = {});
Request identifyRequest();
Request readRequest();
Request writeRequest(Edition edition, const WriteValues& values);
Request restoreDefaultsRequest();
// The level as the volume list writes it ("0".."4"), unchecked.
Request volumeRequest(const std::string& levelText);

// The plain values a write request is composed from.
struct WriteValues {
    std::array<std::string, kChannelCount> tx; // frequency texts, unchecked
    std::array<std::string, kChannelCount> rx;
    std::string txToneCode; // already written ToneCode texts
    std::string rxToneCode;
    std::string squelch;        // the squelch list's text, unchanged
    int bandwidthPosition = -1; // the bandwidth list's position (-1: none)
};

std::string buildWriteRequest(Edition edition, const WriteValues& values);
// The values of a write request as the module reads them: every frequency
// eight characters, the tone codes three digits, the squelch one, and the
// bandwidth digit, when there is one, 0 or 1 (bandwidthPosition -1 without
// it). Nothing for a request that is not so.
std::optional<WriteValues> parseWriteRequest(const std::string& request);
// What a write stores into a block of `edition`'s layout: the block is
// lengthened to the edition's size first; a bandwidth is stored where the
// edition has one.
void storeWriteValues(std::string& block, Edition edition, const WriteValues& values);
std::string buildVolumeRequest(const std::string& volumeText);

// The write values that the default image gives (for tests and the simulator).
WriteValues defaultWriteValues();

// The module's answer to a change it carried out.
extern const char* const kOkReply;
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
// The identity of a well-formed Identify payload: one line of printable
// text with a model and a version; nothing for anything else.
std::optional<Identity> readIdentity(const std::string& payload);
// The Identify payload the module sends: model, "_VER", version.
std::string formatIdentity(const Identity& identity);

// One value (ReplyShape::Value): a line of printable text, not empty.
std::optional<std::string> readValue(const std::string& payload);

// Whether a payload is what a reply of this shape holds: an identity, a
// block of either edition, a value. Any payload fits a change's reply; the
// change then tells "OK" from anything else.
bool replyFits(ReplyShape reply, const std::string& payload);

} // namespace modcfg
