#include "Commands.h"

#include "ToneCode.h"

namespace modcfg {

const char* const kIdentifyRequest = "AAFAA";
const char* const kReadParamsRequest = "AAFA1";
const char* const kRestoreDefaultsRequest = "AAFA2";
const char* const kWritePrefix = "AAFA3";
const char* const kVolumePrefix = "AAFA4";
const char* const kWriteTerminator = "\\r\\n";

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

std::string BuildWriteRequest(Edition edition, const WriteValues& values)
{
    std::string request = kWritePrefix;
    for (int i = 0; i < kChannelCount; ++i)
        request += values.tx[i] + "," + values.rx[i] + ",";
    request += values.txToneCode + ",";
    request += values.rxToneCode + ",";
    request += values.squelch;
    if (HasBandwidth(edition))
        request += values.bandwidthPosition > 0 ? ",1" : ",0";
    request += kWriteTerminator;
    return request;
}

std::string BuildVolumeRequest(const std::string& volumeText) { return kVolumePrefix + volumeText; }

WriteValues DefaultWriteValues()
{
    ParamBlock block(Edition::Bandwidth);
    BuildDefaultBlock(block);
    WriteValues values;
    for (int n = 1; n <= kChannelCount; ++n) {
        values.tx[n - 1] = block.TxFreq(n);
        values.rx[n - 1] = block.RxFreq(n);
    }
    values.txToneCode = WriteToneCode(InterpretToneCode(block.ReadDigit(DigitField::TxTone)));
    values.rxToneCode = WriteToneCode(InterpretToneCode(block.ReadDigit(DigitField::RxTone)));
    values.squelch = SquelchItems().at(block.ReadDigit(DigitField::Squelch));
    values.bandwidthPosition = block.ReadDigit(DigitField::Bandwidth);
    return values;
}

bool IsOkReply(const std::string& payload)
{
    return payload.size() == 2 && AsciiUpper(payload[0]) == 'O' && AsciiUpper(payload[1]) == 'K';
}

Identity SplitIdentity(const std::string& payload)
{
    constexpr std::size_t kSkipped = 3; // the characters between "_" and the version
    const std::size_t underscore = payload.find('_');
    if (underscore == std::string::npos)
        return {std::string(), payload.size() > kSkipped ? payload.substr(kSkipped) : std::string()};
    const std::size_t versionStart = underscore + 1 + kSkipped;
    return {payload.substr(0, underscore),
            payload.size() > versionStart ? payload.substr(versionStart) : std::string()};
}

} // namespace modcfg
