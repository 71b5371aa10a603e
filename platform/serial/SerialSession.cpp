#include "SerialSession.h"

#include <system_error>
#include <vector>

void WriteQueue::Push(std::string bytes)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FStopped)
            return;
        FPending.push_back(std::move(bytes));
    }
    FChanged.notify_one();
}

std::optional<std::string> WriteQueue::Pop()
{
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait(lock, [this] { return FStopped || !FPending.empty(); });
    if (FStopped)
        return std::nullopt;
    std::string bytes = std::move(FPending.front());
    FPending.pop_front();
    return bytes;
}

void WriteQueue::Stop()
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStopped = true;
        FPending.clear();
    }
    FChanged.notify_all();
}

SerialSession::SerialSession(std::unique_ptr<SerialDevice> device, std::size_t burstLength, BurstSink sink)
    : FDevice(std::move(device)), FBurstLength(burstLength), FSink(std::move(sink))
{
    try {
        FReader = std::thread(&SerialSession::ReadLoop, this);
    } catch (const std::system_error&) {
        throw ECommsQuietError(serial::kErrorReadThread);
    }
    try {
        FWriter = std::thread(&SerialSession::WriteLoop, this);
    } catch (const std::system_error&) {
        StopThreads();
        throw ECommsQuietError(serial::kErrorWriteThread);
    }
}

SerialSession::~SerialSession()
{
    StopThreads();
}

void SerialSession::Write(std::string bytes)
{
    FQueue.Push(std::move(bytes));
}

void SerialSession::StopThreads()
{
    FQueue.Stop();
    FDevice->Stop();
    if (FReader.joinable())
        FReader.join();
    if (FWriter.joinable())
        FWriter.join();
}

// After the device went away nothing more is read: the thread ends and the
// session waits, idle, for the port to be closed.
void SerialSession::ReadLoop()
{
    std::vector<std::uint8_t> buffer(FBurstLength);
    for (;;) {
        const BurstRead burst = FDevice->ReadBurst(buffer.data(), buffer.size());
        if (burst.end == ReadEnd::Stopped)
            return;
        if (burst.count > 0)
            FSink(std::string(reinterpret_cast<const char*>(buffer.data()), burst.count));
        if (burst.end == ReadEnd::Gone)
            return;
    }
}

void SerialSession::WriteLoop()
{
    while (std::optional<std::string> bytes = FQueue.Pop())
        FDevice->Write(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
}
