/*
 * Turns each operation on the module into one request over the link and judges what comes back.
 * All of them go through ask, which returns the payload of a terminated reply and translates
 * silence into a port that went away or a module that did not answer. On top of it, change demands
 * an OK, while identify and readBlock decode the payload themselves. Nothing here repeats a
 * request or waits; that is left to the link.
 */
#include "Module.h"

#include "Failure.h"
#include "PortKinds.h"
#include "Printable.h"
#include "ToneCode.h"

#include <sys/stat.h>

namespace modcfg::exchange {

namespace {

// A device path that no longer leads to a device; a remote port has no path.
bool deviceGone(const std::string& devicePath)
{
    // The kind is tested first, so stat is not tried on a remote address. Any failure of stat
    // counts as gone, not just a missing file.
    struct stat st {};
    return modcfg::serial::portKindOf(devicePath).local && ::stat(devicePath.c_str(), &st) != 0;
}

} // namespace

std::string Module::ask(const Request& request)
{
    std::string reply;
    try {
        // The check helps the link tell the right reply from a late one, but does not guarantee
        // it: on a serial line a first burst that does not fit is still returned. The callers
        // therefore judge the payload again.
        reply = m_link.exchangeChecked(request.bytes, request.replyBytes, request.kind, [&](const std::string& r) {
            const std::optional<std::string> payload = replyPayload(r);
            return payload && replyFits(request.reply, *payload);
        });
    } catch (const NoReplyError& e) {
        const std::string device = m_link.name();
        // Either sign is enough: the link's reader noticed the loss, or the path no longer leads
        // anywhere. Without this test an unplugged adapter would be reported as a silent module.
        if (m_link.deviceGone() || deviceGone(device))
            throw FailureError(ExitCode::PortNotFound,
                               "The port " + device + " went away during the " + request.what + ".",
                               modcfg::serial::portKindOf(device).goneHint);
        throw FailureError(ExitCode::NoReply,
                           "No reply from the module on " + device + " to the " + request.what + " (" + e.what() + ").",
                           "Check that the module is powered and connected to this port, and the wiring (TX to RX).");
    }
    // The link also hands over a reply cut short once its attempts are used up; it has no
    // terminator and stops here.
    std::optional<std::string> payload = replyPayload(reply);
    if (!payload)
        throw FailureError(ExitCode::UnexpectedReply,
                           "Unexpected reply to the " + request.what + " on " + m_link.name() + ": " + quoteBytes(reply)
                               + " (no CR LF at its end).");
    return std::move(*payload);
}

// For requests whose reply has a known form: what does not fit is an error, quoted as it came.
std::string Module::query(const Request& request)
{
    std::string payload = ask(request);
    if (!replyFits(request.reply, payload))
        throw FailureError(ExitCode::UnexpectedReply,
                           "Unexpected reply to the " + request.what + " on " + m_link.name() + ": "
                               + quoteBytes(payload) + ".");
    return payload;
}

void Module::change(const Request& request)
{
    const std::string reply = ask(request);
    // A refusal is tested first and has its own type, since the module then did not carry out the
    // request. After any other answer that is not OK, its state is open.
    if (isRefusedReply(reply))
        throw RefusedError(ExitCode::UnexpectedReply,
                           "The module on " + m_link.name() + " refused the " + request.what + ": it answered "
                               + quoteBytes(reply) + " and did not carry it out.");
    if (!isOkReply(reply))
        throw FailureError(ExitCode::UnexpectedReply,
                           "The module on " + m_link.name() + " refused the " + request.what + ": it answered "
                               + quoteBytes(reply) + ".");
}

Identity Module::identify()
{
    const Request request = identifyRequest();
    // Uses ask and not query, so that a reply of the wrong form gets the message naming the
    // expected one.
    const std::string reply = ask(request);
    const std::optional<Identity> identity = readIdentity(reply);
    if (!identity)
        throw FailureError(ExitCode::UnexpectedReply,
                           "Unexpected reply to the " + request.what + " on " + m_link.name() + ": " + quoteBytes(reply)
                               + " (expected MODEL_VERversion).");
    return *identity;
}

ParamBlock Module::readBlock(std::optional<Edition> expected)
{
    const std::string reply = ask(readRequest());
    // The length of the payload alone decides the edition, so a block with a byte missing is
    // rejected instead of being read in the wrong layout.
    const std::optional<Edition> edition = editionOfBlockSize(reply.size());
    if (!edition)
        throw FailureError(ExitCode::UnexpectedReply,
                           "The module on " + m_link.name() + " sent a block of " + std::to_string(reply.size())
                               + " bytes; a block has " + std::to_string(blockSize(Edition::Standard)) + " ("
                               + editionName(Edition::Standard) + ") or "
                               + std::to_string(blockSize(Edition::Bandwidth)) + " (" + editionName(Edition::Bandwidth)
                               + ") bytes: " + quoteBytes(reply) + ".");
    // Without an expected edition either one is accepted. With one, a block that is valid but of
    // the other edition is refused, as its fields would not be those the caller asked for.
    if (expected && *expected != *edition)
        throw FailureError(ExitCode::UnexpectedReply,
                           "The module on " + m_link.name() + " sent a " + std::to_string(reply.size())
                               + "-byte block (" + editionName(*edition) + " edition), not the "
                               + editionName(*expected) + " edition's " + std::to_string(blockSize(*expected))
                               + " bytes.",
                           "Use --edition auto, or the edition the module has.", Remedy::ChooseEdition);
    // The edition was derived from this very length, so the block and the payload are equal in
    // size.
    ParamBlock block(*edition);
    block.assign(reply.data(), reply.size());
    return block;
}

// A return means that the module answered OK, not that it holds the values; knowing that takes a
// readBlock afterwards.
void Module::write(const WriteValues& values, Edition edition)
{
    change(writeRequest(edition, values));
}

void Module::restoreDefaults()
{
    change(restoreDefaultsRequest());
}

void Module::setVolume(int level)
{
    // Guards the index below: the level picks its item directly, 0 the first, and a negative level
    // would become a huge index after the cast.
    if (!isVolumeLevel(level))
        throw FailureError(ExitCode::Usage, "The " + volumeRangeText(level) + ".");
    change(volumeRequest(volumeItems()[static_cast<std::size_t>(level)]));
}

} // namespace modcfg::exchange
