// A reply payload judged as the window judges it: IsOkReply for the SET,
// DEFAULT and Set Vol replies, SplitIdentity for the Identify reply.
#include "FuzzCheck.h"

#include "Commands.h"

#include <cstdint>
#include <string>

using namespace modcfg;

namespace {

bool IsLetterIgnoringCase(char c, char upper) { return c == upper || c == upper - 'A' + 'a'; }

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void CheckOkRule(const std::string& payload)
{
    const bool ok = payload.size() == 2 && IsLetterIgnoringCase(payload[0], 'O') && IsLetterIgnoringCase(payload[1], 'K');
    FUZZ_CHECK(IsOkReply(payload) == ok);
}

void CheckIdentity(const std::string& payload)
{
    const Identity identity = SplitIdentity(payload);
    FUZZ_CHECK(identity.model.find('_') == std::string::npos);
    FUZZ_CHECK(EndsWith(payload, identity.version));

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string payload(reinterpret_cast<const char*>(data), size);
    CheckOkRule(payload);
    CheckIdentity(payload);
    return 0;
}
