#pragma once

#include "Commands.h"
#include "Edition.h"
#include "ParamBlock.h"

#include <cstdint>
#include <memory>
#include <string>

class TComm;

// A strictly sequential request/reply link over one serial port. All calls
// happen on the thread that created the object; bursts reach ReceiveData
// through that thread's event queue.
class TKVComm {
public:
    static constexpr int kReplyCapacity = modcfg::kReplyCapacity;
    static constexpr int kPolls = 51;
    static constexpr int kPollSleepMs = 10;

    TKVComm();
    virtual ~TKVComm();
    TKVComm(const TKVComm&) = delete;
    TKVComm& operator=(const TKVComm&) = delete;

    bool Open(std::uint8_t port);
    void Close();
    bool IsOpen() const;

    bool Transact(const std::string& request);
    std::string ReplyText() const;
    void ReplyBlock(modcfg::ParamBlock& block) const;
    // The last reply's burst as it came, its last two bytes included.
    std::string replyBurst() const;

    void ReceiveData(void* Sender, const void* Buffer, std::uint16_t BufferLength);

    bool FBusy = false;

private:
    bool waitForReply();

    std::unique_ptr<TComm> FComm;
    bool FHasReply = false;
    std::uint8_t FReply[kReplyCapacity] = {};
    std::int32_t FReplyLen = 0;
    std::string m_burst;
};
