/*
 * Runs the simulated module on one serving thread. Each pass of its loop waits in poll(), feeds
 * the bytes read to the framer, plans a reply for each request under the mutex and sends it byte
 * by byte without the mutex. The public methods take the same mutex to read or change the
 * behaviour, the faults and the log, so they can act while a reply is going out. The condition
 * variable serves both sides: it tells callers that the log has grown or the device is gone, and
 * it cuts short the thread's own sleeps on a stop or a vanish.
 */
#include "ModuleSimulator.h"

#include "Commands.h"
#include "Faults.h"
#include "LinePacer.h"
#include "ModuleBehaviour.h"
#include "PtyPort.h"
#include "RequestFramer.h"
#include "WakeupPipe.h"

#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace modcfg::sim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the serving thread sends for one request.
struct ReplyPlan {
    std::optional<std::string> bytes;
    milliseconds delay{0};
    milliseconds splitPause{0};
};

int timeoutMs(std::optional<Clock::time_point> deadline)
{
    // Rounded up to whole milliseconds, so that poll() does not return just before the deadline
    // and spin: 0.4 ms left gives 1, a deadline in the past gives 0, and no deadline gives -1,
    // which poll() takes as no limit.
    if (!deadline)
        return -1;
    const auto left = std::chrono::ceil<milliseconds>(*deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// A module is a device of its own: a busy computer does not slow its line.
// The serving thread gets a real-time priority where the system allows it
// (as root), so that a loaded machine neither delays a reply nor pauses one
// for longer than the silence that ends a burst; elsewhere it keeps the
// normal one.
void keepLineTiming()
{
    sched_param param{};
    param.sched_priority = 1;
    [[maybe_unused]] const int rc = ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param);
}

} // namespace

class ModuleSimulator::Impl {
public:
    explicit Impl(const ModuleSimulatorOptions& options)
        : m_pty(options.portDirectory, options.port), m_behaviour(options.edition), m_paceRequests(options.paceRequests)
    {
        // Started in the body, when every member is built, because run() uses them from its first
        // pass.
        m_thread = std::thread(&Impl::run, this);
    }

    // Sets the flag under the mutex, wakes the thread and joins it; the members, the port among
    // them, are destroyed only after the thread has ended.
    ~Impl()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        wake();
        m_thread.join();
    }

    // The serving thread sleeps in two places: in poll() while it waits for input, and on
    // m_changed during delays and between bytes. Each has its own signal, so both are sent.
    void wake()
    {
        m_changed.notify_all();
        m_wakeup.signal();
    }

    // Only the serving thread touches m_pty, so the caller leaves a request and waits until that
    // thread has set m_deviceGone. The wait releases the mutex, without which the request could
    // not be taken. m_deviceGone stays true, so a later call returns at once.
    void requestVanish()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_vanishRequested = true;
        m_wakeup.signal();
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_deviceGone; });
    }

    PtyPort m_pty; // used by the serving thread only, once constructed
    // Copied while no serving thread exists yet, and const, so the accessors read them without the
    // mutex. They must stay declared after m_pty, which their initialisers read.
    const unsigned m_portNumber = m_pty.port();
    const std::string m_devicePath = m_pty.devicePath();
    const std::string m_linkPath = m_pty.linkPath();

    mutable std::mutex m_mutex; // guards everything below
    mutable std::condition_variable m_changed;
    ModuleBehaviour m_behaviour;
    FaultSettings m_faults;
    std::vector<std::string> m_log;
    bool m_deviceGone = false;

private:
    void run();
    void waitForInput(std::optional<Clock::time_point> deadline);
    void serveRequests();
    void serve(const std::string& request);
    ReplyPlan planReply(const std::string& request);
    bool sendReply(const std::string& bytes, milliseconds splitPause);
    bool sendPaced(const std::string& bytes);
    void sendDueNoise();
    void receive();
    std::optional<Clock::time_point> nextDeadline() const;
    bool sleepUntil(Clock::time_point deadline);
    bool interrupted() const { return m_stop || m_vanishRequested; } // with m_mutex held
    bool takeVanishRequest();
    bool stopping() const;
    bool noiseOn() const;

    modcfg::serial::WakeupPipe m_wakeup;
    // The framer, the line pacer and the noise state are used by the serving thread alone, without
    // the mutex; m_stop and m_vanishRequested are shared and need it.
    RequestFramer m_framer;
    const bool m_paceRequests;
    LinePacer m_line{kByteTime};
    std::optional<Clock::time_point> m_noiseNext;
    // The fixed seed gives the same sequence of noise bytes in every run.
    std::minstd_rand m_noise{12345};
    bool m_stop = false;
    bool m_vanishRequested = false;
    std::thread m_thread;
};

void ModuleSimulator::Impl::run()
{
    keepLineTiming();
    while (!stopping()) {
        // A vanish is carried out between two passes. One that comes in during a reply first makes
        // sleepUntil() fail, which abandons the reply and leads back here.
        if (takeVanishRequest()) {
            m_pty.vanish();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_deviceGone = true;
            m_changed.notify_all();
            continue;
        }
        // With the device gone there is nothing left to time, so the thread waits without limit
        // for a wake-up.
        waitForInput(m_pty.vanished() ? std::nullopt : nextDeadline());
        if (m_pty.vanished())
            continue;
        // Reading comes first, so that bytes already due join the pending request before
        // serveRequests() can end it for silence.
        receive();
        serveRequests();
        sendDueNoise();
    }
}

void ModuleSimulator::Impl::waitForInput(std::optional<Clock::time_point> deadline)
{
    // The wakeup pipe stands first so that a count of 1 leaves out the pty, whose descriptor is
    // closed after a vanish.
    pollfd fds[2] = {{m_wakeup.fd(), POLLIN, 0}, {m_pty.masterFd(), POLLIN, 0}};
    ::poll(fds, m_pty.vanished() ? 1 : 2, timeoutMs(deadline));
    // Without this an old signal would make every later poll() return at once. Signals that merge
    // lose nothing, as the loop reads the flags anew on each pass.
    m_wakeup.drain();
}

void ModuleSimulator::Impl::receive()
{
    const Clock::time_point now = Clock::now();
    if (!m_paceRequests) {
        m_framer.feed(m_pty.readAvailable(), now);
        return;
    }
    // Runs even when nothing new was read, since bytes pushed earlier may have come due. The
    // framer counts its silence from arrived.last, not from the moment of the read.
    m_line.push(m_pty.readAvailable(), now);
    const LinePacer::Arrived arrived = m_line.take(now);
    m_framer.feed(arrived.bytes, arrived.last);
}

// The earliest moment at which the loop has work without new input: a silence that ends, a paced
// byte that arrives or a noise byte that is due. Nothing when none of them is pending.
std::optional<Clock::time_point> ModuleSimulator::Impl::nextDeadline() const
{
    std::optional<Clock::time_point> deadline = m_framer.silenceDeadline();
    if (const std::optional<Clock::time_point> arrival = m_line.nextArrival())
        deadline = deadline ? std::min(*deadline, *arrival) : *arrival;
    if (noiseOn()) {
        // Noise that was just switched on has no schedule yet; taking the present time makes
        // poll() return at once, and sendDueNoise() then starts the schedule.
        const Clock::time_point noise = m_noiseNext.value_or(Clock::now());
        deadline = deadline ? std::min(*deadline, noise) : noise;
    }
    return deadline;
}

void ModuleSimulator::Impl::serveRequests()
{
    while (std::optional<std::string> request = m_framer.takeComplete())
        serve(*request);
    // Only what is left after the complete requests can end by silence, such as a truncated
    // request.
    if (std::optional<std::string> request = m_framer.takeSilent(Clock::now()))
        serve(*request);
}

void ModuleSimulator::Impl::serve(const std::string& request)
{
    const ReplyPlan plan = planReply(request);
    if (!plan.bytes)
        return;
    // A stop or a vanish during the delay drops the reply.
    if (plan.delay.count() > 0 && !sleepUntil(Clock::now() + plan.delay))
        return;
    sendReply(*plan.bytes, plan.splitPause);
}

// Logs the request, carries it out and shapes the reply under a single lock, so a fault set from
// another thread applies to the whole plan or not at all.
ReplyPlan ModuleSimulator::Impl::planReply(const std::string& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Logged before the faults are looked at, so silentAfter counts this request too: with a value
    // of 2 the third request is the first without a reply. Clearing the log restarts the count.
    m_log.push_back(request);
    m_changed.notify_all();
    const std::optional<modcfg::ReceivedRequest> received = modcfg::parseRequest(request);
    const bool write = received && received->form->id == modcfg::RequestId::Write;
    // The switch stays on in the settings, so the requests after this write get no reply either.
    if (write && m_faults.fallSilentOnWrite)
        m_faults.noReply = true;
    // respond() both carries out the change and words the reply, so a write that must not be
    // stored has to bypass it. OK stands in for the reply and becomes a refusal below under
    // refuseWrites.
    const bool stored = !(write && (m_faults.ackWithoutStore || m_faults.fallSilentOnWrite || m_faults.refuseWrites));
    std::optional<std::string> reply = stored ? m_behaviour.respond(request) : std::string(modcfg::kOkReply);
    if (write && m_faults.refuseWrites)
        reply = modcfg::kRefusedReply;
    // Comes after respond(), so a silent module still does what it was asked. It also comes before
    // nextDelay and a one-time raw reply are used up, so these are kept for a later request.
    if (m_faults.noReply || (m_faults.silentAfter && m_log.size() > *m_faults.silentAfter))
        return {};
    // nextDelay counts once. With delay 100, nextDelay 200 and storeTime 50, a first write waits
    // 350 ms, a second one 150 ms and a query after them 100 ms.
    const milliseconds delay = m_faults.delay + std::exchange(m_faults.nextDelay, milliseconds(0))
        + (write ? m_faults.storeTime : milliseconds(0));
    // A raw reply is sent as it stands, without framing, and also for a request that would
    // otherwise get no reply.
    if (m_faults.raw) {
        reply = m_faults.raw;
        if (m_faults.rawMode == RawReplyMode::Next)
            m_faults.raw.reset();
    } else if (reply) {
        // Compared before framing, because the framed text no longer equals kOkReply.
        if (m_faults.lowerCaseOk && *reply == modcfg::kOkReply)
            *reply = "ok";
        *reply = modcfg::framedReply(*reply);
    }
    // Doubled after framing, so each copy carries its own line end; a raw reply is doubled as
    // well.
    if (reply && m_faults.doubled)
        *reply += *reply;
    return {reply, delay, m_faults.splitPause};
}

bool ModuleSimulator::Impl::sendReply(const std::string& bytes, milliseconds splitPause)
{
    // A single byte cannot be split. Longer replies break at half their size, rounded down: 5
    // bytes go out as 2, the pause, then 3.
    if (splitPause.count() <= 0 || bytes.size() < 2)
        return sendPaced(bytes);
    const std::size_t half = bytes.size() / 2;
    return sendPaced(bytes.substr(0, half)) && sleepUntil(Clock::now() + splitPause) && sendPaced(bytes.substr(half));
}

// Each byte leaves when the previous one has been on the line for a byte
// time; the schedule is absolute so that late wake-ups do not add up.
bool ModuleSimulator::Impl::sendPaced(const std::string& bytes)
{
    Clock::time_point next = Clock::now();
    for (char byte : bytes) {
        next += std::chrono::duration_cast<Clock::duration>(kByteTime);
        // The wait comes before the write, so even the first byte leaves one byte time after the
        // call. An interruption leaves the rest of the reply unsent.
        if (!sleepUntil(next))
            return false;
        m_pty.write(std::string(1, byte));
    }
    return true;
}

void ModuleSimulator::Impl::sendDueNoise()
{
    if (!noiseOn()) {
        m_noiseNext.reset();
        return;
    }
    const Clock::time_point now = Clock::now();
    // After a gap of more than 10 ms, such as a long reply, the schedule restarts at the present
    // and one byte is sent instead of a burst of overdue ones. A shorter lag is made up byte by
    // byte in the loop below.
    if (!m_noiseNext || now - *m_noiseNext > milliseconds(10))
        m_noiseNext = now;
    std::string bytes;
    for (; *m_noiseNext <= now; *m_noiseNext += std::chrono::duration_cast<Clock::duration>(kByteTime))
        bytes += static_cast<char>(m_noise() & 0xFF);
    m_pty.write(bytes);
}

// True when the full time has passed, false as soon as a stop or a vanish is pending. Other
// notifications, such as a new log entry, only recheck the condition. It locks m_mutex itself, so
// the caller must not hold it.
bool ModuleSimulator::Impl::sleepUntil(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_changed.wait_until(lock, deadline, [this] { return interrupted(); });
}

bool ModuleSimulator::Impl::takeVanishRequest()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared as it is read; left set, it would keep interrupted() true and the loop would vanish
    // again on each pass.
    return std::exchange(m_vanishRequested, false);
}

bool ModuleSimulator::Impl::stopping() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stop;
}

bool ModuleSimulator::Impl::noiseOn() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults.noise;
}

// ---------------------------------------------------------------------------

ModuleSimulator::ModuleSimulator(const ModuleSimulatorOptions& options) : m_impl(std::make_unique<Impl>(options)) {}

// Defined here because unique_ptr needs the complete Impl to destroy it.
ModuleSimulator::~ModuleSimulator() = default;

unsigned ModuleSimulator::port() const
{
    return m_impl->m_portNumber;
}
const std::string& ModuleSimulator::devicePath() const
{
    return m_impl->m_devicePath;
}
const std::string& ModuleSimulator::linkPath() const
{
    return m_impl->m_linkPath;
}

void ModuleSimulator::setIdentity(const std::string& model, const std::string& version)
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    m_impl->m_behaviour.setIdentity(model, version);
}

std::string ModuleSimulator::identityText() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return m_impl->m_behaviour.identityText();
}

void ModuleSimulator::setBlock(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    m_impl->m_behaviour.setBlock(bytes);
}

std::string ModuleSimulator::block() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return m_impl->m_behaviour.block();
}

std::string ModuleSimulator::volume() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return m_impl->m_behaviour.volume();
}

std::vector<std::string> ModuleSimulator::requests() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    // Returns a copy, so the caller can walk through it while the thread goes on logging.
    return m_impl->m_log;
}

bool ModuleSimulator::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_impl->m_mutex);
    // Counts everything in the log, requests from before the call included; false means that the
    // time ran out first.
    return m_impl->m_changed.wait_for(lock, timeout, [&] { return m_impl->m_log.size() >= count; });
}

void ModuleSimulator::clearRequests()
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    m_impl->m_log.clear();
}

void ModuleSimulator::setAnswer(modcfg::RequestId query, const std::string& payload)
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    m_impl->m_behaviour.setAnswer(query, payload);
}

void ModuleSimulator::setFault(std::string_view name, const FaultValue& value)
{
    // Looked up before the lock, so an unknown name throws with nothing changed.
    const Fault& fault = faultNamed(name);
    {
        std::lock_guard<std::mutex> lock(m_impl->m_mutex);
        applyFault(m_impl->m_faults, fault, value);
    }
    m_impl->wake(); // a stream of noise starts at once
}

void ModuleSimulator::clearFault(std::string_view name)
{
    // Clearing is setting an empty value, so it shares the lookup, the lock and the wake-up of
    // setFault().
    setFault(name, std::monostate());
}

void ModuleSimulator::vanish()
{
    m_impl->requestVanish();
}

bool ModuleSimulator::vanished() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return m_impl->m_deviceGone;
}

std::optional<modcfg::Edition> editionFromOption(const std::string& value)
{
    if (const auto named = modcfg::editionFromName(value))
        return named;
    if (value == "bandwidth")
        return modcfg::Edition::Bandwidth;
    return std::nullopt;
}

} // namespace modcfg::sim
