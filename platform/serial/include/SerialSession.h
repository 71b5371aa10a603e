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

// Requests waiting for the writer thread, in order. Stop() discards them and
// releases a waiting Pop().
class WriteQueue {
public:
    void Push(std::string bytes);
    std::optional<std::string> Pop(); // waits; nothing once stopped
    void Stop();

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::string> FPending;
    bool FStopped = false;
};

// The I/O of one open port: a reader thread that cuts the input into bursts
// and hands each to `sink`, and a writer thread that sends queued output.
// Destruction stops both threads promptly, drops unsent output and closes
// the device.
class SerialSession {
public:
    using BurstSink = std::function<void(std::string burst)>; // called on the reader thread

    // Throws ECommsQuietError when a thread cannot be started.
    SerialSession(std::unique_ptr<SerialDevice> device, std::size_t burstLength, BurstSink sink);
    ~SerialSession();
    SerialSession(const SerialSession&) = delete;
    SerialSession& operator=(const SerialSession&) = delete;

    void Write(std::string bytes);

private:
    void ReadLoop();
    void WriteLoop();
    void StopThreads();

    std::unique_ptr<SerialDevice> FDevice;
    std::size_t FBurstLength;
    BurstSink FSink;
    WriteQueue FQueue;
    std::thread FReader;
    std::thread FWriter;
};
