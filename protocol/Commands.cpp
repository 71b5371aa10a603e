/*
 * Composes the module's text requests and judges its replies. A request starts as a row of the
 * request table, which supplies the expected reply size, kind and shape; writes and volume changes
 * add their values to it. On the way back, replyPayload strips the CR LF from a burst, and
 * replyFits picks the check for the payload by its shape. The module's side is here too:
 * parseWriteRequest reads back what buildWriteRequest composed, and storeWriteValues puts the
 * values into a parameter block. Apart from constants, the functions share no state.
 */
#include "Commands.h"

#include "ToneCode.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace modcfg {

const char* const kIdentifyRequest = "AAFAA";
const char* const kReadParamsRequest = "AAFA1";
const char* const kRestoreDefaultsRequest = "AAFA2";
const char* const kWritePrefix = "AAFA3";
const char* const kVolumePrefix = "AAFA4";
// The doubled backslashes make this literal text, unlike the two control bytes of
// kReplyTerminator. The two are not interchangeable: parseWriteRequest compares a request's end
// with exactly these characters.
const char* const kWriteTerminator = "\\r\\n";
const char* const kOkReply = "OK";
const char* const kRefusedReply = "ERR";
const char* const kReplyTerminator = "\r\n";

namespace {

char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Accepts bytes 0x20 to 0x7E, so control characters, DEL and non-ASCII bytes fail. Empty text
// passes, which is why readValue and readIdentity test for emptiness themselves.
bool printableText(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F)
            return false;
    }
    return true;
}

// The three characters between an identity's "_" and its version.
const char* const kVersionMark = "VER";

bool isDigits(const std::string& text, std::size_t width)
{
    return text.size() == width && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty fields are kept, so positions stay meaningful: "a,,b" gives three fields, "a," gives two,
// and an empty text gives one empty field.
std::vector<std::string> splitFields(const std::string& text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        fields.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    fields.push_back(text.substr(start));
    return fields;
}

// Overwrites as many bytes as the text has and adds no padding. A shorter text therefore leaves
// the tail of the old value, and a longer one runs into the next field.
void put(std::string& block, std::size_t offset, const std::string& text)
{
    block.replace(offset, text.size(), text);
}

} // namespace

std::string buildWriteRequest(Edition edition, const WriteValues& values)
{
    std::string request = kWritePrefix;
    // Each value here brings its trailing comma, while the squelch has none; the optional
    // bandwidth brings its own leading comma. The field count thus tells parseWriteRequest whether
    // a bandwidth was sent.
    for (int i = 0; i < kChannelCount; ++i)
        request += values.tx[i] + "," + values.rx[i] + ",";
    request += values.txToneCode + ",";
    request += values.rxToneCode + ",";
    request += values.squelch;
    // A position of -1 is sent as 0, so "no selection" does not survive a round trip through the
    // request.
    if (hasBandwidth(edition))
        request += values.bandwidthPosition > 0 ? ",1" : ",0";
    request += kWriteTerminator;
    return request;
}

std::optional<WriteValues> parseWriteRequest(const std::string& request)
{
    const std::size_t prefix = std::strlen(kWritePrefix);
    const std::size_t terminator = std::strlen(kWriteTerminator);
    // The size test comes first because the subtractions below are unsigned and would wrap on a
    // short request. It also stops the prefix and terminator from sharing characters.
    if (request.size() < prefix + terminator || request.compare(0, prefix, kWritePrefix) != 0
        || request.compare(request.size() - terminator, terminator, kWriteTerminator) != 0)
        return std::nullopt;
    const std::vector<std::string> fields = splitFields(request.substr(prefix, request.size() - prefix - terminator));
    constexpr std::size_t kFrequencies = 2 * kChannelCount;
    constexpr std::size_t kStandardFields = kFrequencies + 3; // and two tone codes, the squelch
    if (fields.size() != kStandardFields && fields.size() != kStandardFields + 1)
        return std::nullopt;
    WriteValues values;
    // Transmit and receive alternate: channel index 1 takes fields 2 and 3. Only the width of a
    // frequency is checked, not its characters.
    for (int i = 0; i < kChannelCount; ++i) {
        values.tx[i] = fields[2 * i];
        values.rx[i] = fields[2 * i + 1];
        if (values.tx[i].size() != kFreqWidth || values.rx[i].size() != kFreqWidth)
            return std::nullopt;
    }
    values.txToneCode = fields[kFrequencies];
    values.rxToneCode = fields[kFrequencies + 1];
    values.squelch = fields[kFrequencies + 2];
    if (!isDigits(values.txToneCode, 3) || !isDigits(values.rxToneCode, 3) || !isDigits(values.squelch, 1))
        return std::nullopt;
    if (fields.size() > kStandardFields) {
        const std::string& bandwidth = fields.back();
        if (bandwidth != "0" && bandwidth != "1")
            return std::nullopt;
        values.bandwidthPosition = bandwidth == "1" ? 1 : 0;
    }
    return values;
}

void storeWriteValues(std::string& block, Edition edition, const WriteValues& values)
{
    // Taking the larger size means a longer block is never cut; added bytes are NUL. The resize
    // must precede the puts, since replacing at an offset beyond the end throws.
    block.resize(std::max(block.size(), blockSize(edition)), '\0');
    for (int n = 1; n <= kChannelCount; ++n) {
        put(block, txFreqOffset(n), values.tx[n - 1]);
        put(block, rxFreqOffset(n), values.rx[n - 1]);
    }
    put(block, digitFieldOffset(DigitField::TxTone), values.txToneCode);
    put(block, digitFieldOffset(DigitField::RxTone), values.rxToneCode);
    put(block, digitFieldOffset(DigitField::Squelch), values.squelch);
    // A position of -1 leaves the stored bandwidth as it was.
    if (hasBandwidth(edition) && values.bandwidthPosition >= 0)
        put(block, digitFieldOffset(DigitField::Bandwidth), values.bandwidthPosition > 0 ? "1" : "0");
}

std::string buildVolumeRequest(const std::string& volumeText)
{
    return kVolumePrefix + volumeText;
}

std::optional<std::string> replyPayload(const std::string& burst)
{
    // The size test guards the unsigned subtraction. A burst of just CR LF yields an empty
    // payload, which differs from no payload at all.
    if (burst.size() < kReplyTerminatorSize
        || burst.compare(burst.size() - kReplyTerminatorSize, kReplyTerminatorSize, kReplyTerminator) != 0)
        return std::nullopt;
    return burst.substr(0, burst.size() - kReplyTerminatorSize);
}

std::string framedReply(const std::string& payload)
{
    return payload + kReplyTerminator;
}

std::string volumeRangeText(int level)
{
    return "volume " + std::to_string(level) + " is out of range: 0 to " + std::to_string(kMaxVolume);
}

int designedPayloadLength(int burstLength)
{
    const int payload = burstLength - static_cast<int>(kReplyTerminatorSize);
    // A burst of 1 byte gives 0, one of 12 gives 10, and one of 345 gives 340 after the cap.
    return payload < 0 ? 0 : payload > kReplyCapacity ? kReplyCapacity : payload;
}

Request requestOf(RequestId id, const std::string& tail)
{
    const RequestForm& form = requestForm(id);
    return {form.text + tail, replyBytesOf(form.reply), kindOf(form.reply), form.what, form.reply};
}

Request identifyRequest()
{
    return requestOf(RequestId::Identify);
}

Request readRequest()
{
    return requestOf(RequestId::ReadParams);
}

Request writeRequest(Edition edition, const WriteValues& values)
{
    Request request = requestOf(RequestId::Write);
    // The composed text already begins with the write prefix, so it replaces the row's text
    // instead of being appended to it. The reply expectations from the row stay.
    request.bytes = buildWriteRequest(edition, values);
    return request;
}

Request restoreDefaultsRequest()
{
    return requestOf(RequestId::RestoreDefaults);
}

Request volumeRequest(const std::string& levelText)
{
    return requestOf(RequestId::Volume, levelText);
}

WriteValues defaultWriteValues()
{
    // The bandwidth edition is used so that the block has a bandwidth digit to read below.
    ParamBlock block(Edition::Bandwidth);
    BuildDefaultBlock(block);
    WriteValues values;
    for (int n = 1; n <= kChannelCount; ++n) {
        values.tx[n - 1] = block.TxFreq(n);
        values.rx[n - 1] = block.RxFreq(n);
    }
    // The stored digits pass through the tone code conversion because a write request carries
    // written codes, not the block's digits.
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
    const std::size_t kSkipped = std::strlen(kVersionMark);
    const std::size_t underscore = payload.find('_');
    // Without an underscore the model is empty, though three characters are still skipped: "ABCDE"
    // gives version "DE". readIdentity then rejects it for the missing model.
    if (underscore == std::string::npos)
        return {std::string(), payload.size() > kSkipped ? payload.substr(kSkipped) : std::string()};
    // For "M1_VER2.0" the underscore is at 2, so the version starts at 6 and is "2.0". The skipped
    // characters are not compared with the version mark.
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

std::string formatIdentity(const Identity& identity)
{
    return identity.model + "_" + kVersionMark + identity.version;
}

std::optional<std::string> readValue(const std::string& payload)
{
    // The limit includes the CR LF already removed from the payload: 30 characters fit in the 32
    // bytes, 31 do not.
    if (payload.empty() || payload.size() + kReplyTerminatorSize > kValueReplyBytes || !printableText(payload))
        return std::nullopt;
    return payload;
}

bool replyFits(ReplyShape reply, const std::string& payload)
{
    switch (reply) {
    case ReplyShape::Identity: return readIdentity(payload).has_value();
    // The size alone decides; the block's contents are not examined.
    case ReplyShape::Block: return editionOfBlockSize(payload.size()).has_value();
    case ReplyShape::Value: return readValue(payload).has_value();
    case ReplyShape::Ok: break;
    }
    return true;
}

} // namespace modcfg
