#include "Commands.h"

#include "ToneCode.h"

namespace modcfg {

const char* const kIdentifyRequest = "AAFAA";
const char* const kReadParamsRequest = "AAFA1";
const char* const kRestoreDefaultsRequest = "AAFA2";
const char* const kWritePrefix = "AAFA3";
const char* const kVolumePrefix = "AAFA4";
const char* const kWriteTerminator = "\\r\\n";
const char* const kRefusedReply = "ERR";
const char* const kReplyTerminator = "\r\n";

namespace {

char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool printableText(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F)
            return false;
    }
    return true;
}

} // namespace

std::string buildWriteRequest(Edition edition, const WriteValues& values)
{
    std::string request = kWritePrefix;
    for (int i = 0; i < kChannelCount; ++i)
        request += values.tx[i] + "," + values.rx[i] + ",";
    request += values.txToneCode + ",";
    request += values.rxToneCode + ",";
    request += values.squelch;
    if (hasBandwidth(edition))
        request += values.bandwidthPosition > 0 ? ",1" : ",0";
    request += kWriteTerminator;
    return request;
}

std::string buildVolumeRequest(const std::string& volumeText)
{
    return kVolumePrefix + volumeText;
}

std::optional<std::string> replyPayload(const std::string& burst)
{
    if (burst.size() < kReplyTerminatorSize
        || burst.compare(burst.size() - kReplyTerminatorSize, kReplyTerminatorSize, kReplyTerminator) != 0)
        return std::nullopt;
    return burst.substr(0, burst.size() - kReplyTerminatorSize);
}

std::string volumeRangeText(int level)
{
    return "volume " + std::to_string(level) + " is out of range: 0 to " + std::to_string(kMaxVolume);
}

int designedPayloadLength(int burstLength)
{
    const int payload = burstLength - static_cast<int>(kReplyTerminatorSize);
    return payload < 0 ? 0 : payload > kReplyCapacity ? kReplyCapacity : payload;
}

Request identifyRequest()
{
    return {kIdentifyRequest, kIdentityReplyBytes, RequestKind::Query, "identify request"};
}

Request readRequest()
{
    return {kReadParamsRequest, kBlockReplyBytes, RequestKind::Query, "read request"};
}

Request writeRequest(Edition edition, const WriteValues& values)
{
    return {buildWriteRequest(edition, values), kOkReplyBytes, RequestKind::Change, "write request"};
}

Request restoreDefaultsRequest()
{
    return {kRestoreDefaultsRequest, kOkReplyBytes, RequestKind::Change, "restore request"};
}

Request volumeRequest(const std::string& levelText)
{
    return {buildVolumeRequest(levelText), kOkReplyBytes, RequestKind::Change, "volume request"};
}

WriteValues defaultWriteValues()
{
    ParamBlock block(Edition::Bandwidth);
    BuildDefaultBlock(block);
    WriteValues values;
    for (int n = 1; n <= kChannelCount; ++n) {
        values.tx[n - 1] = block.TxFreq(n);
        values.rx[n - 1] = block.RxFreq(n);
    }
    values.txToneCode = writeToneCode(interpretToneCode(block.readDigit(DigitField::TxTone)));
    values.rxToneCode = writeToneCode(interpretToneCode(block.readDigit(DigitField::RxTone)));
    values.squelch = squelchItems().at(block.readDigit(DigitField::Squelch));
    values.bandwidthPosition = block.readDigit(DigitField::Bandwidth);
    return values;
}

bool isOkReply(const std::string& payload)
{
    return payload.size() == 2 && asciiUpper(payload[0]) == 'O' && asciiUpper(payload[1]) == 'K';
}

bool isRefusedReply(const std::string& payload)
{
    return payload == kRefusedReply;
}

Identity splitIdentity(const std::string& payload)
{
    constexpr std::size_t kSkipped = 3; // the characters between "_" and the version
    const std::size_t underscore = payload.find('_');
    if (underscore == std::string::npos)
        return {std::string(), payload.size() > kSkipped ? payload.substr(kSkipped) : std::string()};
    const std::size_t versionStart = underscore + 1 + kSkipped;
    return {payload.substr(0, underscore),
            payload.size() > versionStart ? payload.substr(versionStart) : std::string()};
}

std::optional<Identity> readIdentity(const std::string& payload)
{
    Identity identity = splitIdentity(payload);
    if (identity.model.empty() || identity.version.empty() || !printableText(payload))
        return std::nullopt;
    return identity;
}

} // namespace modcfg
