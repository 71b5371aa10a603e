#pragma once

#include "Commands.h"
#include "Edition.h"
#include "ParamBlock.h"

#include <cstdint>
#include <exception>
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

    // Opens port `port`; meanwhile the thread's events are dispatched, as
    // while a reply is awaited, so that the window repaints and can be closed
    // while a network port connects.
    bool Open(std::uint8_t port);
    void Close();
    bool IsOpen() const;
    // Why the last Open failed (null when it did not).
    std::exception_ptr openFailure() const { return m_openFailure; }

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
    std::exception_ptr m_openFailure;
};
