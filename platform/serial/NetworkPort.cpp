// Network backend of the byte transport: a port behind a network serial
// server, reached through libgensio ("telnet(rfc2217),tcp,..." or
// "tcp,..."). One thread per connection runs gensio's events; the reader
// and writer threads meet it through a mutex and a condition variable, so
// the burst rule is the same as on a local line: the first byte is awaited
// without limit, then the burst ends after the read interval of silence.

#include "NetworkPort.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

#include <gensio/gensio.h>
#include <gensio/sergensio.h>
#include <pthread.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Connecting and setting the line; a server that does not answer in this
// time is taken as absent.
constexpr milliseconds kOpenLimit{4000};
constexpr milliseconds kCloseLimit{2000};
// How long a raw TCP connection is watched for the server's refusal
// ("Port already in use") before it counts as open, beyond two round trips.
constexpr milliseconds kRefusalWatch{100};
// Input kept while nobody reads; beyond it the socket is left unread.
constexpr std::size_t kPendingLimit = 1 << 16;

extern "C" void onWakeSignal(int) {}

// The gensio OS functions, one set for the process. Threads waiting in
// gensio are woken with SIGUSR1 (gensio's default), which therefore needs a
// handler; a write to a connection the server closed must not end the
// process with SIGPIPE. Dispositions the program set itself are left alone.
gensio_os_funcs* gensioFunctions(const std::string& address)
{
    static std::once_flag once;
    static gensio_os_funcs* functions = nullptr;
    static int failure = 0;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(GENSIO_DEF_WAKE_SIG, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction wake {};
            wake.sa_handler = onWakeSignal;
            wake.sa_flags = SA_RESTART;
            sigemptyset(&wake.sa_mask);
            sigaction(GENSIO_DEF_WAKE_SIG, &wake, nullptr);
        }
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
        failure = gensio_default_os_hnd(GENSIO_DEF_WAKE_SIG, &functions);
    });
    if (failure != 0)
        throw NetworkOpenError(SerialOpenError::Cause::Other, address, gensio_err_to_str(failure));
    return functions;
}

SerialOpenError::Cause causeOfConnectError(int error)
{
    switch (error) {
    case GE_INUSE: return SerialOpenError::Cause::Busy;
    case GE_PERM: return SerialOpenError::Cause::PermissionDenied;
    default: return SerialOpenError::Cause::NotFound;
    }
}

unsigned dataSizeOf(DataBits bits)
{
    switch (bits) {
    case DataBits::_5: return 5;
    case DataBits::_6: return 6;
    case DataBits::_7: return 7;
    case DataBits::_8: break;
    }
    return 8;
}

unsigned parityOf(ParityMode parity)
{
    switch (parity) {
    case ParityMode::Odd: return SERGENSIO_PARITY_ODD;
    case ParityMode::Even: return SERGENSIO_PARITY_EVEN;
    case ParityMode::Mark: return SERGENSIO_PARITY_MARK;
    case ParityMode::Space: return SERGENSIO_PARITY_SPACE;
    case ParityMode::None: break;
    }
    return SERGENSIO_PARITY_NONE;
}

// RFC 2217 knows 1, 2 and 1.5 stop bits as 1, 2 and 3.
unsigned stopBitsOf(StopBitCount bits)
{
    switch (bits) {
    case StopBitCount::_1_5: return 3;
    case StopBitCount::_2: return 2;
    case StopBitCount::_1: break;
    }
    return 1;
}

milliseconds roundedUp(Clock::duration d)
{
    return std::chrono::ceil<milliseconds>(d);
}

class NetworkDevice final : public SerialDevice {
public:
    NetworkDevice(const netport::Address& address, const LineSettings& settings)
        : m_address(address.text()),
          m_functions(gensioFunctions(m_address)),
          m_interval(readIntervalMs(settings))
    {
        const int made = str_to_gensio(address.gensioString().c_str(), m_functions, &NetworkDevice::onEvent, this, &m_io);
        if (made != 0)
            throw NetworkOpenError(SerialOpenError::Cause::NotFound, m_address, gensio_err_to_str(made));
        m_waiter = gensio_os_funcs_alloc_waiter(m_functions);
        if (!m_waiter) {
            gensio_free(m_io);
            throw QuietOpenError(serial::kErrorEvent);
        }
        try {
            m_loop = std::thread(&NetworkDevice::runEvents, this);
        } catch (const std::system_error&) {
            gensio_os_funcs_free_waiter(m_functions, m_waiter);
            gensio_free(m_io);
            throw QuietOpenError(serial::kErrorReadThread);
        }
        try {
            connect();
            if (address.protocol == netport::Protocol::Rfc2217)
                setLine(settings);
            else
                watchForRefusal();
        } catch (...) {
            shutDown();
            throw;
        }
    }

    ~NetworkDevice() override { shutDown(); }

    BurstRead readBurst(std::uint8_t* buffer, std::size_t capacity) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto news = [this] { return m_stopped || m_closed || !m_input.empty(); };
        m_changed.wait(lock, news);
        std::size_t count = 0;
        for (;;) {
            if (m_stopped)
                return {count, ReadEnd::Stopped};
            count += take(buffer + count, capacity - count);
            if (count == capacity)
                return {count, ReadEnd::Complete};
            if (m_closed)
                return {count, ReadEnd::Gone};
            if (!m_changed.wait_until(lock, m_lastArrival + m_interval, news))
                return {count, ReadEnd::Complete};
        }
    }

    bool write(const std::uint8_t* data, std::size_t length) override
    {
        std::size_t sent = 0;
        while (sent < length) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stopped || m_closed)
                    return false;
                m_writeReady = false;
            }
            gensiods count = 0;
            if (gensio_write(m_io, &count, data + sent, length - sent, nullptr) != 0)
                return false;
            sent += count;
            if (sent == length)
                break;
            gensio_set_write_callback_enable(m_io, true);
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_writeReady || m_stopped || m_closed; });
        }
        return true;
    }

    void stop() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

    milliseconds transitDelay() const override { return m_roundTrip; }

private:
    // What the connection is doing, for the waits of opening and closing.
    struct Pending {
        bool done = false;
        int error = 0;
    };

    static int onEvent(gensio*, void* self, int event, int error, unsigned char* buffer, gensiods* length,
                       const char* const*)
    {
        auto* device = static_cast<NetworkDevice*>(self);
        switch (event) {
        case GENSIO_EVENT_READ: return device->received(error, buffer, length);
        case GENSIO_EVENT_WRITE_READY: device->writable(); return 0;
        default: return GE_NOTSUP; // modem and line state reports of the server
        }
    }

    int received(int error, const unsigned char* buffer, gensiods* length)
    {
        bool pause = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (error != 0) {
                m_closed = true;
                m_closeError = error;
            } else {
                m_input.insert(m_input.end(), buffer, buffer + *length);
                m_lastArrival = Clock::now();
                pause = m_input.size() > kPendingLimit && !m_readPaused;
                m_readPaused = m_readPaused || pause;
            }
        }
        m_changed.notify_all();
        if (error != 0 || pause)
            gensio_set_read_callback_enable(m_io, false);
        return 0;
    }

    void writable()
    {
        gensio_set_write_callback_enable(m_io, false);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_writeReady = true;
        }
        m_changed.notify_all();
    }

    std::size_t take(std::uint8_t* buffer, std::size_t room)
    {
        const std::size_t n = std::min(room, m_input.size());
        std::copy_n(m_input.begin(), n, buffer);
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(n));
        if (m_readPaused && m_input.size() < kPendingLimit / 2) {
            m_readPaused = false;
            gensio_set_read_callback_enable(m_io, true);
        }
        return n;
    }

    // gensio's events are handled here; the wake signal stays blocked on
    // this thread except while it waits.
    void runEvents()
    {
        sigset_t wake;
        sigemptyset(&wake);
        sigaddset(&wake, GENSIO_DEF_WAKE_SIG);
        pthread_sigmask(SIG_BLOCK, &wake, nullptr);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_loopEnds)
                    return;
            }
            gensio_os_funcs_wait(m_functions, m_waiter, 1, nullptr);
        }
    }

    // Waits until `pending` is done or the time is up; false when it is up.
    bool await(const Pending& pending, Clock::time_point until)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_until(lock, until, [&] { return pending.done; });
    }

    static void openDone(gensio*, int error, void* self)
    {
        static_cast<NetworkDevice*>(self)->finish(static_cast<NetworkDevice*>(self)->m_opening, error);
    }

    static void closeDone(gensio*, void* self)
    {
        static_cast<NetworkDevice*>(self)->finish(static_cast<NetworkDevice*>(self)->m_closing, 0);
    }

    void finish(Pending& pending, int error)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pending.done = true;
            pending.error = error;
        }
        m_changed.notify_all();
    }

    void connect()
    {
        const auto start = Clock::now();
        const int started = gensio_open(m_io, &NetworkDevice::openDone, this);
        m_openStarted = started == 0;
        if (started != 0)
            throw NetworkOpenError(causeOfConnectError(started), m_address, gensio_err_to_str(started));
        if (!await(m_opening, start + kOpenLimit))
            throw NetworkOpenError(SerialOpenError::Cause::NotFound, m_address,
                                   "no answer within " + std::to_string(kOpenLimit.count() / 1000) + " s");
        if (m_opening.error == GE_REMCLOSE)
            throw NetworkOpenError(SerialOpenError::Cause::Busy, m_address,
                                   "the server closed the connection at once: it serves its port to another client, or cannot open the port's device");
        if (m_opening.error != 0)
            throw NetworkOpenError(causeOfConnectError(m_opening.error), m_address, gensio_err_to_str(m_opening.error));
        m_roundTrip = roundedUp(Clock::now() - start);
        gensio_set_read_callback_enable(m_io, true);
    }

    // The answers to the settings, counted by the callback.
    struct LineAnswers {
        NetworkDevice* device;
        int awaited = 0;
        int error = 0;
        Pending all;
    };

    static void settingDone(sergensio*, int error, unsigned int, void* data)
    {
        auto* answers = static_cast<LineAnswers*>(data);
        {
            std::lock_guard<std::mutex> lock(answers->device->m_mutex);
            answers->error = answers->error != 0 ? answers->error : error;
            answers->all.done = --answers->awaited == 0;
        }
        answers->device->m_changed.notify_all();
    }

    // Purges first, then sets the line; once the last setting is confirmed
    // whatever came before it is stale and dropped.
    void setLine(const LineSettings& settings)
    {
        sergensio* line = gensio_to_sergensio(m_io);
        if (!line)
            throw NetworkOpenError(SerialOpenError::Cause::NotFound, m_address, "the server does not offer RFC 2217 (COM-PORT-OPTION); for a raw TCP port use socket://");
        const auto start = Clock::now();
        sergensio_flush(line, SERGENSIO_FLUSH_RCV_XMIT_BUFFERS);
        m_answers = std::make_unique<LineAnswers>();
        m_answers->device = this;
        m_answers->awaited = 5;
        int sent = sergensio_baud(line, settings.baudRate, &settingDone, m_answers.get());
        sent = sent ? sent : sergensio_datasize(line, dataSizeOf(settings.byteSize), &settingDone, m_answers.get());
        sent = sent ? sent : sergensio_parity(line, parityOf(settings.parity), &settingDone, m_answers.get());
        sent = sent ? sent : sergensio_stopbits(line, stopBitsOf(settings.stopBits), &settingDone, m_answers.get());
        sent = sent ? sent : sergensio_flowcontrol(line, SERGENSIO_FLOWCONTROL_NONE, &settingDone, m_answers.get());
        if (sent != 0)
            throw NetworkOpenError(SerialOpenError::Cause::NotFound, m_address, std::string("cannot set the line: ") + gensio_err_to_str(sent));
        // Servers on a pseudo-terminal (ser2net) never confirm these.
        sergensio_dtr(line, SERGENSIO_DTR_OFF, nullptr, nullptr);
        sergensio_rts(line, SERGENSIO_RTS_OFF, nullptr, nullptr);
        const bool answered = await(m_answers->all, start + kOpenLimit);
        if (closed())
            throw refusal();
        if (!answered)
            throw NetworkOpenError(SerialOpenError::Cause::NotFound, m_address,
                                   "the server did not confirm the line settings (does it speak RFC 2217?)");
        if (m_answers->error != 0)
            throw NetworkOpenError(SerialOpenError::Cause::NotFound, m_address, std::string("the server refused the line settings: ") + gensio_err_to_str(m_answers->error));
        m_roundTrip = std::max(m_roundTrip, roundedUp(Clock::now() - start));
        dropInput();
    }

    // ser2net accepts a raw TCP connection and then says why it will not
    // serve it ("Port already in use") before closing.
    void watchForRefusal()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, kRefusalWatch + 2 * m_roundTrip, [this] { return m_closed; });
        if (!m_closed) {
            m_input.clear();
            return;
        }
        lock.unlock();
        throw refusal();
    }

    // A connection the server closed while it was being opened, with the
    // reason the server gave.
    NetworkOpenError refusal()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string said(m_input.begin(), m_input.end());
        while (!said.empty() && (said.back() == '\r' || said.back() == '\n'))
            said.pop_back();
        const bool busy = said.find("in use") != std::string::npos;
        return NetworkOpenError(busy ? SerialOpenError::Cause::Busy : SerialOpenError::Cause::NotFound, m_address,
                               said.empty() ? std::string("the server closed the connection at once") : "the server said \"" + said + "\" and closed the connection");
    }

    bool closed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }

    void dropInput()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_input.clear();
    }

    void shutDown()
    {
        stop();
        if (m_openStarted && gensio_close(m_io, &NetworkDevice::closeDone, this) == 0)
            await(m_closing, Clock::now() + kCloseLimit);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_loopEnds = true;
        }
        gensio_os_funcs_wake(m_functions, m_waiter);
        if (m_loop.joinable())
            m_loop.join();
        gensio_free(m_io);
        gensio_os_funcs_free_waiter(m_functions, m_waiter);
    }

    const std::string m_address;
    gensio_os_funcs* m_functions;
    const milliseconds m_interval;
    gensio* m_io = nullptr;
    gensio_waiter* m_waiter = nullptr;
    std::thread m_loop;
    bool m_openStarted = false;
    milliseconds m_roundTrip{0};
    std::unique_ptr<LineAnswers> m_answers;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::uint8_t> m_input;
    Clock::time_point m_lastArrival;
    Pending m_opening;
    Pending m_closing;
    bool m_stopped = false;
    bool m_closed = false;
    int m_closeError = 0;
    bool m_writeReady = false;
    bool m_readPaused = false;
    bool m_loopEnds = false;
};

} // namespace

std::unique_ptr<SerialDevice> openNetworkDevice(const netport::Address& address, const LineSettings& settings)
{
    return std::make_unique<NetworkDevice>(address, settings);
}
