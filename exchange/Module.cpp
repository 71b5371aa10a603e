#include "Module.h"

#include "Failure.h"
#include "NetAddress.h"
#include "ToneCode.h"

#include <sys/stat.h>

namespace modcfg::exchange {

namespace {

const std::string kReplyEnd = "\r\n";

// An identity is one line of printable text; a reply holding a line break
// or another control byte is two replies run together, or noise.
bool printableText(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F)
            return false;
    }
    return true;
}

// A device path that no longer leads to a device; an address has no path.
bool deviceGone(const std::string& devicePath)
{
    struct stat st {};
    return !netport::looksLikeAddress(devicePath) && ::stat(devicePath.c_str(), &st) != 0;
}

} // namespace

std::string Module::ask(const std::string& what, const std::string& request, std::size_t replyBytes, Exchange kind)
{
    std::string reply;
    try {
        reply = m_link.exchange(request, replyBytes, kind);
    } catch (const NoReplyError& e) {
        const std::string device = m_link.name();
        if (m_link.deviceGone() || deviceGone(device))
            throw FailureError(ExitCode::PortNotFound, "The port " + device + " went away during the " + what + ".",
                               netport::looksLikeAddress(device) ? "Check that the serial server is running and reachable."
                                                                 : "Check the cable and that the adapter is plugged in.");
        throw FailureError(ExitCode::NoReply, "No reply from the module on " + device + " to the " + what + " (" + e.what() + ").",
                           "Check that the module is powered and connected to this port, and the wiring (TX to RX).");
    }
    if (reply.size() < kReplyEnd.size() || reply.compare(reply.size() - kReplyEnd.size(), kReplyEnd.size(), kReplyEnd) != 0)
        throw FailureError(ExitCode::UnexpectedReply, "Unexpected reply to the " + what + " on " + m_link.name()
                               + ": " + quoteBytes(reply) + " (no CR LF at its end).");
    reply.resize(reply.size() - kReplyEnd.size());
    return reply;
}

void Module::expectOk(const std::string& what, const std::string& request)
{
    const std::string reply = ask(what, request, kOkReplyBytes, Exchange::Change);
    if (isRefusedReply(reply))
        throw RefusedError(ExitCode::UnexpectedReply, "The module on " + m_link.name() + " refused the " + what
                               + ": it answered " + quoteBytes(reply) + " and did not carry it out.");
    if (!isOkReply(reply))
        throw FailureError(ExitCode::UnexpectedReply,
                           "The module on " + m_link.name() + " refused the " + what + ": it answered " + quoteBytes(reply) + ".");
}

Identity Module::identify()
{
    const std::string reply = ask("identify request", kIdentifyRequest, kIdentityReplyBytes, Exchange::Query);
    const Identity identity = splitIdentity(reply);
    if (identity.model.empty() || identity.version.empty() || !printableText(reply))
        throw FailureError(ExitCode::UnexpectedReply, "Unexpected reply to the identify request on " + m_link.name()
                               + ": " + quoteBytes(reply) + " (expected MODEL_VERversion).");
    return identity;
}

ParamBlock Module::readBlock(std::optional<Edition> expected)
{
    const std::string reply = ask("read request", kReadParamsRequest, kBlockReplyBytes, Exchange::Query);
    std::optional<Edition> edition;
    if (reply.size() == kBlockSizeStandard)
        edition = Edition::Standard;
    else if (reply.size() == kBlockSizeBandwidth)
        edition = Edition::Bandwidth;
    if (!edition)
        throw FailureError(ExitCode::UnexpectedReply, "The module on " + m_link.name() + " sent a block of "
                               + std::to_string(reply.size()) + " bytes; a block has 299 (standard) or 301 (bw) bytes: "
                               + quoteBytes(reply) + ".");
    if (expected && *expected != *edition)
        throw FailureError(ExitCode::UnexpectedReply,
                           "The module on " + m_link.name() + " sent a " + std::to_string(reply.size()) + "-byte block ("
                               + (*edition == Edition::Bandwidth ? "bw" : "standard") + " edition), not the "
                               + (*expected == Edition::Bandwidth ? "bw" : "standard") + " edition's "
                               + std::to_string(blockSize(*expected)) + " bytes.",
                           "Use --edition auto, or the edition the module has.");
    ParamBlock block(*edition);
    block.assign(reply.data(), reply.size());
    return block;
}

void Module::write(const WriteValues& values, Edition edition)
{
    expectOk("write request", buildWriteRequest(edition, values));
}

void Module::restoreDefaults()
{
    expectOk("restore request", kRestoreDefaultsRequest);
}

void Module::setVolume(int level)
{
    const auto& levels = volumeItems();
    if (level < 0 || level >= static_cast<int>(levels.size()))
        throw FailureError(ExitCode::Usage, "The volume " + std::to_string(level) + " is out of range: it goes from 0 to "
                               + std::to_string(levels.size() - 1) + ".");
    expectOk("volume request", buildVolumeRequest(levels[static_cast<std::size_t>(level)]));
}

} // namespace modcfg::exchange
