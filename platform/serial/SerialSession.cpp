/*
 * Runs one reader and one writer thread on an open device: the reader hands each burst to the
 * sink, the writer sends what write() has queued. Stopping ends both threads and drops output
 * still queued; the destructor does it before the device goes.
 */
#include "SerialSession.h"

#include <system_error>
#include <vector>

namespace modcfg::serial {

void WriteQueue::push(std::string bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return;
        m_pending.push_back(std::move(bytes));
    }
    m_changed.notify_one();
}

std::optional<std::string> WriteQueue::pop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopped || !m_pending.empty(); });
    // Checked before the queue, so a stop wins over pending bytes.
    if (m_stopped)
        return std::nullopt;
    std::string bytes = std::move(m_pending.front());
    m_pending.pop_front();
    return bytes;
}

void WriteQueue::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_pending.clear();
    }
    m_changed.notify_all();
}

SerialSession::SerialSession(std::unique_ptr<SerialDevice> device, std::size_t burstLength, BurstSink sink,
                             GoneSink gone)
    : m_device(std::move(device)), m_burstLength(burstLength), m_sink(std::move(sink)), m_gone(std::move(gone))
{
    try {
        m_reader = std::thread(&SerialSession::readLoop, this);
    } catch (const std::system_error&) {
        throw QuietOpenError(serial::kErrorReadThread);
    }
    try {
        m_writer = std::thread(&SerialSession::writeLoop, this);
    } catch (const std::system_error&) {
        // The destructor doesn't run when a constructor throws, and destroying a joinable thread
        // ends the program, so the reader is joined here.
        stopThreads();
        throw QuietOpenError(serial::kErrorWriteThread);
    }
}

SerialSession::~SerialSession()
{
    stopThreads();
}

void SerialSession::write(std::string bytes)
{
    m_queue.push(std::move(bytes));
}

void SerialSession::stopThreads()
{
    // The queue wakes an idle writer; the device wakes a reader or writer waiting inside it.
    // Without both, a join below could wait forever.
    m_queue.stop();
    m_device->stop();
    if (m_reader.joinable())
        m_reader.join();
    if (m_writer.joinable())
        m_writer.join();
}

// After the device went away nothing more is read: the thread ends and the
// session waits, idle, for the port to be closed.
void SerialSession::readLoop()
{
    std::vector<std::uint8_t> buffer(m_burstLength);
    for (;;) {
        const BurstRead burst = m_device->readBurst(buffer.data(), buffer.size());
        // A burst cut off by a stop is discarded.
        if (burst.end == ReadEnd::Stopped)
            return;
        // Bytes read before the device went away are delivered before m_gone is called.
        if (burst.count > 0)
            m_sink(std::string(reinterpret_cast<const char*>(buffer.data()), burst.count));
        if (burst.end == ReadEnd::Gone) {
            // Runs on the reader thread, so it must not destroy the session: the thread would join
            // itself.
            if (m_gone)
                m_gone();
            return;
        }
    }
}

void SerialSession::writeLoop()
{
    while (std::optional<std::string> bytes = m_queue.pop())
        m_device->write(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
}

} // namespace modcfg::serial
