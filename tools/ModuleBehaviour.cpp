#include "ModuleBehaviour.h"

#include "Commands.h"
#include "ParamBlock.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

const std::string kOk = "OK";
const std::string kTerminator = modcfg::kWriteTerminator;
constexpr std::size_t kStandardFields = 2 * modcfg::kChannelCount + 3; // frequencies, tones, squelch
constexpr std::size_t kBandwidthFields = kStandardFields + 1;

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == separator)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

bool IsDigits(const std::string& text, std::size_t width)
{
    return text.size() == width
        && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The fields of a write request, in block order: 16 TX, 16 RX interleaved
// per channel, two tone codes, the squelch and, in the longer form, the
// bandwidth digit.
std::optional<std::vector<std::string>> ParseWriteFields(const std::string& request)
{
    if (!StartsWith(request, modcfg::kWritePrefix) || !EndsWith(request, kTerminator))
        return std::nullopt;
    const std::size_t prefix = std::string(modcfg::kWritePrefix).size();
    auto fields = Split(request.substr(prefix, request.size() - prefix - kTerminator.size()), ',');
    if (fields.size() != kStandardFields && fields.size() != kBandwidthFields)
        return std::nullopt;
    for (int i = 0; i < 2 * modcfg::kChannelCount; ++i) {
        if (fields[i].size() != modcfg::kFreqWidth)
            return std::nullopt;
    }
    const std::size_t tones = 2 * modcfg::kChannelCount;
    if (!IsDigits(fields[tones], 3) || !IsDigits(fields[tones + 1], 3) || !IsDigits(fields[tones + 2], 1))
        return std::nullopt;
    if (fields.size() == kBandwidthFields && fields.back() != "0" && fields.back() != "1")
        return std::nullopt;
    return fields;
}

void Put(std::string& block, std::size_t offset, const std::string& text)
{
    block.replace(offset, text.size(), text);
}

} // namespace

ModuleBehaviour::ModuleBehaviour(modcfg::Edition edition) : FEdition(edition)
{
    SetIdentity("MR450", "1.07");
    RestoreDefaults();
}

std::optional<std::string> ModuleBehaviour::Respond(const std::string& request)
{
    if (request == modcfg::kIdentifyRequest)
        return FIdentity;
    if (request == modcfg::kReadParamsRequest)
        return FBlock;
    if (request == modcfg::kRestoreDefaultsRequest) {
        RestoreDefaults();
        return kOk;
    }
    if (StartsWith(request, modcfg::kWritePrefix))
        return StoreWrite(request) ? kOk : kRefused;
    const std::size_t volumePrefix = std::string(modcfg::kVolumePrefix).size();
    if (StartsWith(request, modcfg::kVolumePrefix) && request.size() == volumePrefix + 1) {
        FVolume = request.substr(volumePrefix);
        return kOk;
    }
    return std::nullopt;
}

void ModuleBehaviour::SetIdentity(const std::string& model, const std::string& version)
{
    FIdentity = model + "_VER" + version;
}

void ModuleBehaviour::RestoreDefaults()
{
    modcfg::ParamBlock block(FEdition);
    modcfg::BuildDefaultBlock(block);
    FBlock = block.bytes();
}

bool ModuleBehaviour::StoreWrite(const std::string& request)
{
    const auto fields = ParseWriteFields(request);
    if (!fields)
        return false;
    FBlock.resize(std::max(FBlock.size(), modcfg::BlockSize(FEdition)), '\0');
    for (int n = 1; n <= modcfg::kChannelCount; ++n) {
        Put(FBlock, modcfg::TxFreqOffset(n), (*fields)[2 * (n - 1)]);
        Put(FBlock, modcfg::RxFreqOffset(n), (*fields)[2 * (n - 1) + 1]);
    }
    const std::size_t tones = 2 * modcfg::kChannelCount;
    Put(FBlock, modcfg::DigitFieldOffset(modcfg::DigitField::TxTone), (*fields)[tones]);
    Put(FBlock, modcfg::DigitFieldOffset(modcfg::DigitField::RxTone), (*fields)[tones + 1]);
    Put(FBlock, modcfg::DigitFieldOffset(modcfg::DigitField::Squelch), (*fields)[tones + 2]);
    if (modcfg::HasBandwidth(FEdition) && fields->size() == kBandwidthFields)
        Put(FBlock, modcfg::DigitFieldOffset(modcfg::DigitField::Bandwidth), fields->back());
    return true;
}
