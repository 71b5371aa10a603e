// Bursts from the serial port component fed to TKVComm::ReceiveData, then
// ReplyText and ReplyBlock of both editions checked against the reply rule:
// the payload is the burst less its last two bytes. The component delivers
// at most 340 bytes a burst; longer ones are fed too, and the link keeps at
// most its reply capacity of them.
//
// Input: records of a 2-byte big-endian header, whose low 11 bits are the
// burst length, followed by the burst (cut short at the end of the input).
// An empty burst is skipped.
#include "FuzzCheck.h"

#include "UComm.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using modcfg::Edition;
using modcfg::ParamBlock;

namespace {

constexpr std::size_t kMaxBurst = 0x7FF;
constexpr std::size_t kDroppedTail = 2;

std::string expectedPayload(const std::string& burst)
{
    const std::size_t length = burst.size() > kDroppedTail ? burst.size() - kDroppedTail : 0;
    return burst.substr(0, std::min<std::size_t>(length, TKVComm::kReplyCapacity));
}

void checkReplyBlock(const TKVComm& link, Edition edition, const std::string& payload)
{
    ParamBlock block(edition);
    std::memset(block.data(), 0xA5, block.size()); // whatever the block held before
    link.ReplyBlock(block);
    std::string expected = payload.substr(0, block.size());
    expected.resize(block.size(), '\0');
    FUZZ_CHECK(block.bytes() == expected);
}

void checkReply(const TKVComm& link, const std::string& payload)
{
    FUZZ_CHECK(link.ReplyText() == payload);
    FUZZ_CHECK(link.ReplyText() == payload); // reading does not consume
    checkReplyBlock(link, Edition::Standard, payload);
    checkReplyBlock(link, Edition::Bandwidth, payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TKVComm link;
    checkReply(link, std::string()); // no burst yet
    std::size_t at = 0;
    while (size - at >= 2) {
        const std::size_t header = static_cast<std::size_t>(data[at]) << 8 | data[at + 1];
        at += 2;
        const std::size_t length = std::min(header & kMaxBurst, size - at);
        // The component's copy of the burst, exactly as long as the burst so
        // that a read past its end is caught; the component never delivers
        // an empty one.
        const std::vector<std::uint8_t> burst(data + at, data + at + length);
        at += length;
        if (burst.empty())
            continue;
        link.ReceiveData(&link, burst.data(), static_cast<std::uint16_t>(burst.size()));
        checkReply(link, expectedPayload(std::string(burst.begin(), burst.end())));
    }
    return 0;
}
