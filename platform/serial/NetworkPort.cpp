// Network backend of the byte transport: a port behind a network serial
// server, reached through libgensio ("telnet(rfc2217),tcp,..." or
// "tcp,..."). Each connection has its own gensio event loop, run by the
// thread that waits: the reader while it reads a burst, the opening and the
// closing thread meanwhile. So the silence that ends a burst is seen on the
// socket itself, as a local line's reader sees it on the device: a reader
// that wakes late still finds the bytes that came, and a burst is never cut
// because another thread did not get to run.

#include "NetworkPort.h"
#include "NetworkPortModule.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include <gensio/gensio.h>
#include <gensio/gensio_unix.h>
#include <gensio/sergensio.h>
#include <pthread.h>

namespace modcfg::serial {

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
// What a connection the server closed while it was being opened means.
constexpr const char* kClosedAtOnce = "the server closed the connection at once: it serves its port to another client, "
                                      "or cannot open the port's device";
// Input kept while nobody reads; beyond it the socket is left unread.
constexpr std::size_t kPendingLimit = 1 << 16;

extern "C" void onWakeSignal(int) {}

// gensio keeps process-wide state (its registries, defaults and count of
// connections) with the OS functions of the first connection it makes, and
// uses them at every later connection's start and end. Made here with the
// process default, which lives as long as the process, that state outlives
// each connection's own functions, freed when the connection ends. No
// connection is opened: an unopened TCP gensio to a numeric address is
// made and freed.
void settleLibraryState(gensio_os_funcs* processDefault)
{
    gensio* unopened = nullptr;
    if (str_to_gensio("tcp,127.0.0.1,1", processDefault, nullptr, nullptr, &unopened) == 0)
        gensio_free(unopened);
}

// The gensio OS functions of one connection. A thread waiting in gensio is
// woken with SIGUSR1 (gensio's default), which therefore needs a handler; a
// write to a connection the server closed must not end the process with
// SIGPIPE. Dispositions the program set itself are left alone.
gensio_os_funcs* newGensioFunctions(const std::string& address)
{
    static std::once_flag once;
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
        // The process default settles the wake signal for every selector.
        gensio_os_funcs* shared = nullptr;
        failure = gensio_default_os_hnd(GENSIO_DEF_WAKE_SIG, &shared);
        if (failure == 0)
            settleLibraryState(shared);
    });
    gensio_os_funcs* functions = nullptr;
    const int made = failure != 0 ? failure : gensio_unix_funcs_alloc(nullptr, GENSIO_DEF_WAKE_SIG, &functions);
    if (made != 0 || !functions)
        throw NetworkOpenError(SerialOpenError::Cause::Other, address, gensio_err_to_str(made != 0 ? made : GE_NOMEM));
    return functions;
}

// The wake signal is held back on a waiting thread outside its waits, so
// that a wake-up sent just before a wait is not lost.
void holdWakeSignal()
{
    thread_local bool held = false;
    if (held)
        return;
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, GENSIO_DEF_WAKE_SIG);
    pthread_sigmask(SIG_BLOCK, &wake, nullptr);
    held = true;
}

// What went wrong, in the system's words where gensio only says "OS error,
// see logs" (it keeps errno from the failed call).
std::string describe(int error, int osError)
{
    if (error == GE_OSERR && osError != 0)
        return std::strerror(osError);
    return gensio_err_to_str(error);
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
        : m_address(address.text()), m_functions(newGensioFunctions(m_address)), m_interval(readIntervalMs(settings))
    {
        holdWakeSignal();
        m_waiter = gensio_os_funcs_alloc_waiter(m_functions);
        // TCP first, then Telnet on the open connection: a server that
        // accepts but does not negotiate RFC 2217 is told from one nobody runs.
        const int made = m_waiter
            ? str_to_gensio(address.tcpString().c_str(), m_functions, &NetworkDevice::onEvent, this, &m_io)
            : GE_NOMEM;
        if (made != 0) {
            release();
            if (made == GE_NOMEM)
                throw QuietOpenError(serial::kErrorEvent);
            throw NetworkOpenError(SerialOpenError::Cause::NotFound, m_address, gensio_err_to_str(made));
        }
        try {
            connect();
            if (address.protocol == netport::Protocol::Rfc2217) {
                negotiate();
                setLine(settings);
            } else
                watchForRefusal();
        } catch (...) {
            shutDown();
            throw;
        }
    }

    ~NetworkDevice() override { shutDown(); }

    BurstRead readBurst(std::uint8_t* buffer, std::size_t capacity) override
    {
        holdWakeSignal();
        const auto news = [this] { return m_stopped || m_closed || !m_input.empty(); };
        serviceUntil(news, std::nullopt);
        std::size_t count = 0;
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_stopped)
                return {count, ReadEnd::Stopped};
            count += take(buffer + count, capacity - count);
            if (count == capacity)
                return {count, ReadEnd::Complete};
            if (m_closed)
                return {count, ReadEnd::Gone};
            const Clock::time_point silentAt = m_lastArrival + m_interval;
            lock.unlock();
            if (!serviceUntil(news, silentAt))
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
        gensio_os_funcs_wake(m_functions, m_waiter);
    }

    milliseconds transitDelay() const override { return m_roundTrip; }
    bool isNetworkPort() const override { return true; }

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
        gensio_os_funcs_wake(m_functions, m_waiter);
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
        gensio_os_funcs_wake(m_functions, m_waiter);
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

    // Runs this connection's events on the calling thread until `done`
    // holds (checked under the mutex) or `until` passes; the socket gets one
    // last look at the deadline, however late this thread got there.
    template <typename Predicate> bool serviceUntil(Predicate done, std::optional<Clock::time_point> until)
    {
        for (;;) {
            bool last = false;
            gensio_time timeout{};
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (done())
                    return true;
                if (until) {
                    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*until - Clock::now());
                    last = left.count() <= 0;
                    const long long ns = last ? 0 : left.count();
                    timeout.secs = ns / 1000000000;
                    timeout.nsecs = static_cast<int32_t>(ns % 1000000000);
                }
            }
            gensio_os_funcs_wait(m_functions, m_waiter, 1, until ? &timeout : nullptr);
            if (last) {
                std::lock_guard<std::mutex> lock(m_mutex);
                return done();
            }
        }
    }

    bool await(const Pending& pending, Clock::time_point until)
    {
        return serviceUntil([&] { return pending.done; }, until);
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
        gensio_os_funcs_wake(m_functions, m_waiter);
    }

    void connect()
    {
        const auto start = Clock::now();
        errno = 0;
        const int started = gensio_open(m_io, &NetworkDevice::openDone, this);
        const int osError = errno;
        m_openStarted = started == 0;
        if (started != 0)
            throw NetworkOpenError(causeOfConnectError(started), m_address,
                                   "cannot connect: " + describe(started, osError));
        if (!await(m_opening, start + kOpenLimit))
            throw NetworkOpenError(SerialOpenError::Cause::NotFound, m_address,
                                   "no answer within " + std::to_string(kOpenLimit.count() / 1000) + " s");
        if (m_opening.error == GE_REMCLOSE)
            throw NetworkOpenError(SerialOpenError::Cause::Busy, m_address, kClosedAtOnce,
                                   NetworkOpenError::Stage::Serve);
        if (m_opening.error != 0)
            throw NetworkOpenError(causeOfConnectError(m_opening.error), m_address, gensio_err_to_str(m_opening.error));
        m_roundTrip = roundedUp(Clock::now() - start);
        gensio_set_read_callback_enable(m_io, true);
    }

    // Telnet with COM-PORT-OPTION over the open TCP connection.
    void negotiate()
    {
        gensio_set_read_callback_enable(m_io, false);
        gensio* telnet = nullptr;
        const int made = str_to_gensio_child(m_io, "telnet(rfc2217)", m_functions, &NetworkDevice::onEvent, this,
                                             &telnet);
        if (made != 0)
            throw NetworkOpenError(SerialOpenError::Cause::Other, m_address, gensio_err_to_str(made),
                                   NetworkOpenError::Stage::Line);
        // From here the Telnet gensio owns the TCP one, and closing it closes both.
        m_tcp = m_io;
        m_io = telnet;
        const auto start = Clock::now();
        m_opening = {};
        const int started = gensio_open_nochild(m_io, &NetworkDevice::openDone, this);
        if (started != 0)
            throw NetworkOpenError(SerialOpenError::Cause::NotFound, m_address, gensio_err_to_str(started),
                                   NetworkOpenError::Stage::Line);
        if (!await(m_opening, start + kOpenLimit))
            throw NetworkOpenError(SerialOpenError::Cause::NotFound, m_address,
                                   "the server accepted the connection but did not negotiate RFC 2217 within "
                                       + std::to_string(kOpenLimit.count() / 1000) + " s (is it a raw TCP port?)",
                                   NetworkOpenError::Stage::Line);
        if (m_opening.error == GE_REMCLOSE)
            throw NetworkOpenError(SerialOpenError::Cause::Busy, m_address, kClosedAtOnce,
                                   NetworkOpenError::Stage::Serve);
        if (m_opening.error != 0)
            throw NetworkOpenError(SerialOpenError::Cause::NotFound, m_address, gensio_err_to_str(m_opening.error),
                                   NetworkOpenError::Stage::Line);
        m_roundTrip = std::max(m_roundTrip, roundedUp(Clock::now() - start));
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
        gensio_os_funcs_wake(answers->device->m_functions, answers->device->m_waiter);
    }

    // Purges first, then sets the line; once the last setting is confirmed
    // whatever came before it is stale and dropped.
    void setLine(const LineSettings& settings)
    {
        sergensio* line = gensio_to_sergensio(m_io);
        if (!line)
            throw NetworkOpenError(
                SerialOpenError::Cause::NotFound, m_address,
                "the server does not offer RFC 2217 (COM-PORT-OPTION); for a raw TCP port use socket://",
                NetworkOpenError::Stage::Line);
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
            throw NetworkOpenError(SerialOpenError::Cause::NotFound, m_address,
                                   std::string("cannot set the line: ") + gensio_err_to_str(sent),
                                   NetworkOpenError::Stage::Line);
        // Servers on a pseudo-terminal (ser2net) never confirm these.
        sergensio_dtr(line, SERGENSIO_DTR_OFF, nullptr, nullptr);
        sergensio_rts(line, SERGENSIO_RTS_OFF, nullptr, nullptr);
        const bool answered = await(m_answers->all, start + kOpenLimit);
        if (closed())
            throw refusal();
        if (!answered)
            throw NetworkOpenError(SerialOpenError::Cause::NotFound, m_address,
                                   "the server did not confirm the line settings (does it speak RFC 2217?)",
                                   NetworkOpenError::Stage::Line);
        if (m_answers->error != 0)
            throw NetworkOpenError(SerialOpenError::Cause::NotFound, m_address,
                                   std::string("the server refused the line settings: ")
                                       + gensio_err_to_str(m_answers->error),
                                   NetworkOpenError::Stage::Line);
        m_roundTrip = std::max(m_roundTrip, roundedUp(Clock::now() - start));
        dropInput();
    }

    // ser2net accepts a raw TCP connection and then says why it will not
    // serve it ("Port already in use") before closing.
    void watchForRefusal()
    {
        if (!serviceUntil([this] { return m_closed; }, Clock::now() + kRefusalWatch + 2 * m_roundTrip)) {
            dropInput();
            return;
        }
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
        // Without a word it is taken as the opening's own close: another client
        // holds the port, or the server cannot open its device.
        if (said.empty())
            return NetworkOpenError(SerialOpenError::Cause::Busy, m_address, kClosedAtOnce,
                                    NetworkOpenError::Stage::Serve);
        const bool busy = said.find("in use") != std::string::npos;
        return NetworkOpenError(busy ? SerialOpenError::Cause::Busy : SerialOpenError::Cause::NotFound, m_address,
                                "the server said \"" + said + "\" and closed the connection",
                                NetworkOpenError::Stage::Serve);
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
        // A Telnet gensio that did not open may leave its TCP connection to close.
        if (m_openStarted
            && (gensio_close(m_io, &NetworkDevice::closeDone, this) == 0
                || (m_tcp && gensio_close(m_tcp, &NetworkDevice::closeDone, this) == 0)))
            await(m_closing, Clock::now() + kCloseLimit);
        release();
    }

    void release()
    {
        if (m_io)
            gensio_free(m_io);
        if (m_waiter)
            gensio_os_funcs_free_waiter(m_functions, m_waiter);
        gensio_os_funcs_free(m_functions);
    }

    const std::string m_address;
    gensio_os_funcs* m_functions;
    const milliseconds m_interval;
    gensio* m_io = nullptr;  // the top of the stack: Telnet over TCP, or TCP
    gensio* m_tcp = nullptr; // the TCP gensio under Telnet
    gensio_waiter* m_waiter = nullptr;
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
};

std::unique_ptr<SerialDevice> openGensioDevice(const netport::Address& address, const LineSettings& settings)
{
    return std::make_unique<NetworkDevice>(address, settings);
}

} // namespace

} // namespace modcfg::serial

extern "C" __attribute__((visibility("default"))) const modcfg::serial::OpenNetworkDevice modcfg_open_network_device
    = &modcfg::serial::openGensioDevice;
