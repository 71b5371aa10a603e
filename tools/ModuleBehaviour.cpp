#include "ModuleBehaviour.h"

#include "Commands.h"
#include "ParamBlock.h"
#include "TextUtil.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace modcfg::sim {

using modcfg::text::endsWith;
using modcfg::text::split;
using modcfg::text::startsWith;

namespace {

const std::string kOk = "OK";
const std::string kTerminator = modcfg::kWriteTerminator;
constexpr std::size_t kStandardFields = 2 * modcfg::kChannelCount + 3; // frequencies, tones, squelch
constexpr std::size_t kBandwidthFields = kStandardFields + 1;

bool isDigits(const std::string& text, std::size_t width)
{
    return text.size() == width
        && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The fields of a write request, in block order: 16 TX, 16 RX interleaved
// per channel, two tone codes, the squelch and, in the longer form, the
// bandwidth digit.
std::optional<std::vector<std::string>> parseWriteFields(const std::string& request)
{
    if (!startsWith(request, modcfg::kWritePrefix) || !endsWith(request, kTerminator))
        return std::nullopt;
    const std::size_t prefix = std::string(modcfg::kWritePrefix).size();
    auto fields = split(request.substr(prefix, request.size() - prefix - kTerminator.size()), ',');
    if (fields.size() != kStandardFields && fields.size() != kBandwidthFields)
        return std::nullopt;
    for (int i = 0; i < 2 * modcfg::kChannelCount; ++i) {
        if (fields[i].size() != modcfg::kFreqWidth)
            return std::nullopt;
    }
    const std::size_t tones = 2 * modcfg::kChannelCount;
    if (!isDigits(fields[tones], 3) || !isDigits(fields[tones + 1], 3) || !isDigits(fields[tones + 2], 1))
        return std::nullopt;
    if (fields.size() == kBandwidthFields && fields.back() != "0" && fields.back() != "1")
        return std::nullopt;
    return fields;
}

void put(std::string& block, std::size_t offset, const std::string& text)
{
    block.replace(offset, text.size(), text);
}

} // namespace

ModuleBehaviour::ModuleBehaviour(modcfg::Edition edition) : m_edition(edition)
{
    setIdentity("MR450", "1.07");
    RestoreDefaults();
}

std::optional<std::string> ModuleBehaviour::respond(const std::string& request)
{
    if (request == modcfg::kIdentifyRequest)
        return m_identity;
    if (request == modcfg::kReadParamsRequest)
        return m_block;
    if (request == modcfg::kRestoreDefaultsRequest) {
        RestoreDefaults();
        return kOk;
    }
    if (startsWith(request, modcfg::kWritePrefix))
        return storeWrite(request) ? kOk : modcfg::kRefusedReply;
    const std::size_t volumePrefix = std::string(modcfg::kVolumePrefix).size();
    if (startsWith(request, modcfg::kVolumePrefix) && request.size() == volumePrefix + 1) {
        m_volume = request.substr(volumePrefix);
        return kOk;
    }
    return std::nullopt;
}

void ModuleBehaviour::setIdentity(const std::string& model, const std::string& version)
{
    m_identity = model + "_VER" + version;
}

void ModuleBehaviour::RestoreDefaults()
{
    modcfg::ParamBlock block(m_edition);
    modcfg::BuildDefaultBlock(block);
    m_block = block.bytes();
}

bool ModuleBehaviour::storeWrite(const std::string& request)
{
    const auto fields = parseWriteFields(request);
    if (!fields)
        return false;
    m_block.resize(std::max(m_block.size(), modcfg::blockSize(m_edition)), '\0');
    for (int n = 1; n <= modcfg::kChannelCount; ++n) {
        put(m_block, modcfg::txFreqOffset(n), (*fields)[2 * (n - 1)]);
        put(m_block, modcfg::rxFreqOffset(n), (*fields)[2 * (n - 1) + 1]);
    }
    const std::size_t tones = 2 * modcfg::kChannelCount;
    put(m_block, modcfg::digitFieldOffset(modcfg::DigitField::TxTone), (*fields)[tones]);
    put(m_block, modcfg::digitFieldOffset(modcfg::DigitField::RxTone), (*fields)[tones + 1]);
    put(m_block, modcfg::digitFieldOffset(modcfg::DigitField::Squelch), (*fields)[tones + 2]);
    if (modcfg::hasBandwidth(m_edition) && fields->size() == kBandwidthFields)
        put(m_block, modcfg::digitFieldOffset(modcfg::DigitField::Bandwidth), fields->back());
    return true;
}

} // namespace modcfg::sim
