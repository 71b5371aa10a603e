// A reply judged both ways: the burst by the strict rule (replyPayload) and
// the window's (designedPayloadLength), and the payload as the window judges
// it: isOkReply for the SET, DEFAULT and Set Vol replies, splitIdentity for
// the Identify reply.
#include "FuzzCheck.h"

#include "Commands.h"
#include "TextUtil.h"

#include <cstdint>
#include <optional>
#include <string>

using modcfg::text::endsWith;

using namespace modcfg;

namespace {

bool isLetterIgnoringCase(char c, char upper)
{
    return c == upper || c == upper - 'A' + 'a';
}

void checkOkRule(const std::string& payload)
{
    const bool ok = payload.size() == 2 && isLetterIgnoringCase(payload[0], 'O')
        && isLetterIgnoringCase(payload[1], 'K');
    FUZZ_CHECK(isOkReply(payload) == ok);
}

void checkIdentity(const std::string& payload)
{
    const Identity identity = splitIdentity(payload);
    FUZZ_CHECK(identity.model.find('_') == std::string::npos);
    FUZZ_CHECK(endsWith(payload, identity.version));

    const std::size_t underscore = payload.find('_');
    // The version starts 3 characters after the "_", or at the 4th character without one.
    const std::size_t versionStart = underscore == std::string::npos ? 3 : underscore + 4;
    FUZZ_CHECK(identity.version.size() == (payload.size() > versionStart ? payload.size() - versionStart : 0));
    if (underscore == std::string::npos) {
        FUZZ_CHECK(identity.model.empty());
    } else {
        FUZZ_CHECK(payload.compare(0, identity.model.size() + 1, identity.model + "_") == 0);
    }
}

// Only a burst ending in CR LF has a payload, and it is all that precedes
// them; the window keeps the same bytes of it while they fit its buffer.
void checkBurstRules(const std::string& burst)
{
    const bool terminated = burst.size() >= 2 && burst[burst.size() - 2] == '\r' && burst.back() == '\n';
    const std::optional<std::string> payload = replyPayload(burst);
    FUZZ_CHECK(payload.has_value() == terminated);
    if (payload) {
        FUZZ_CHECK(*payload == burst.substr(0, burst.size() - 2));
        if (payload->size() <= static_cast<std::size_t>(kReplyCapacity))
            FUZZ_CHECK(designedPayloadLength(static_cast<int>(burst.size())) == static_cast<int>(payload->size()));
    }
    const int kept = designedPayloadLength(static_cast<int>(burst.size()));
    const int expected = burst.size() < 2 ? 0 : static_cast<int>(burst.size()) - 2;
    FUZZ_CHECK(kept == (expected > kReplyCapacity ? kReplyCapacity : expected));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string payload(reinterpret_cast<const char*>(data), size);
    checkBurstRules(payload);
    checkOkRule(payload);
    checkIdentity(payload);
    return 0;
}
