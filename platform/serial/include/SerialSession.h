#pragma once

#include "SerialDevice.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace modcfg::serial {

// Requests waiting for the writer thread, in order. stop() discards them and
// releases a waiting pop().
class WriteQueue {
public:
    void push(std::string bytes);
    std::optional<std::string> pop(); // waits; nothing once stopped
    void stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_pending;
    bool m_stopped = false;
};

// The I/O of one open port: a reader thread that cuts the input into bursts
// and hands each to `sink`, and a writer thread that sends queued output.
// Destruction stops both threads promptly, drops unsent output and closes
// the device.
class SerialSession {
public:
    using BurstSink = std::function<void(std::string burst)>; // called on the reader thread
    using GoneSink = std::function<void()>;                   // called on the reader thread, once

    // Throws QuietOpenError when a thread cannot be started. `gone`, when
    // given, hears that the device went away (after its last burst).
    SerialSession(std::unique_ptr<SerialDevice> device, std::size_t burstLength, BurstSink sink, GoneSink gone = {});
    ~SerialSession();
    SerialSession(const SerialSession&) = delete;
    SerialSession& operator=(const SerialSession&) = delete;

    void write(std::string bytes);

private:
    void readLoop();
    void writeLoop();
    void stopThreads();

    std::unique_ptr<SerialDevice> m_device;
    std::size_t m_burstLength;
    BurstSink m_sink;
    GoneSink m_gone;
    WriteQueue m_queue;
    std::thread m_reader;
    std::thread m_writer;
};

} // namespace modcfg::serial
