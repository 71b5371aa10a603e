#include "ModuleSimulator.h"

#include "Commands.h"
#include "ModuleBehaviour.h"
#include "PtyPort.h"
#include "RequestFramer.h"
#include "WakeupPipe.h"

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct FaultSettings {
    bool noReply = false;
    milliseconds delay{0};
    milliseconds splitPause{0};
    bool lowerCaseOk = false;
    std::optional<std::string> raw;
    RawReplyMode rawMode = RawReplyMode::Next;
    bool noise = false;
    bool ackWithoutStore = false;
    bool fallSilentOnWrite = false;
    std::optional<std::size_t> silentAfter;
};

// What the serving thread sends for one request.
struct ReplyPlan {
    std::optional<std::string> bytes;
    milliseconds delay{0};
    milliseconds splitPause{0};
};

int TimeoutMs(std::optional<Clock::time_point> deadline)
{
    if (!deadline)
        return -1;
    const auto left = std::chrono::ceil<milliseconds>(*deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

class ModuleSimulator::Impl {
public:
    explicit Impl(const ModuleSimulatorOptions& options)
        : Pty(options.portDirectory, options.port), Behaviour(options.edition)
    {
        FThread = std::thread(&Impl::Run, this);
    }

    ~Impl()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            FStop = true;
        }
        Wake();
        FThread.join();
    }

    void Wake()
    {
        Changed.notify_all();
        FWakeup.Signal();
    }

    void RequestVanish()
    {
        std::unique_lock<std::mutex> lock(Mutex);
        FVanishRequested = true;
        FWakeup.Signal();
        Changed.notify_all();
        Changed.wait(lock, [this] { return DeviceGone; });
    }

    PtyPort Pty; // used by the serving thread only, once constructed
    const unsigned PortNumber = Pty.Port();
    const std::string DevicePath = Pty.DevicePath();
    const std::string LinkPath = Pty.LinkPath();

    mutable std::mutex Mutex; // guards everything below
    mutable std::condition_variable Changed;
    ModuleBehaviour Behaviour;
    FaultSettings Faults;
    std::vector<std::string> Log;
    bool DeviceGone = false;

private:
    void Run();
    void WaitForInput(std::optional<Clock::time_point> deadline);
    void ServeRequests();
    void Serve(const std::string& request);
    ReplyPlan Plan(const std::string& request);
    bool SendReply(const std::string& bytes, milliseconds splitPause);
    bool SendPaced(const std::string& bytes);
    void SendDueNoise();
    std::optional<Clock::time_point> NextDeadline() const;
    bool SleepUntil(Clock::time_point deadline);
    bool Interrupted() const { return FStop || FVanishRequested; } // with Mutex held
    bool TakeVanishRequest();
    bool Stopping() const;
    bool NoiseOn() const;

    WakeupPipe FWakeup;
    RequestFramer FFramer;
    std::optional<Clock::time_point> FNoiseNext;
    std::minstd_rand FNoise{12345};
    bool FStop = false;
    bool FVanishRequested = false;
    std::thread FThread;
};

void ModuleSimulator::Impl::Run()
{
    while (!Stopping()) {
        if (TakeVanishRequest()) {
            Pty.Vanish();
            std::lock_guard<std::mutex> lock(Mutex);
            DeviceGone = true;
            Changed.notify_all();
            continue;
        }
        WaitForInput(Pty.Vanished() ? std::nullopt : NextDeadline());
        if (Pty.Vanished())
            continue;
        FFramer.Feed(Pty.ReadAvailable(), Clock::now());
        ServeRequests();
        SendDueNoise();
    }
}

void ModuleSimulator::Impl::WaitForInput(std::optional<Clock::time_point> deadline)
{
    pollfd fds[2] = {{FWakeup.fd(), POLLIN, 0}, {Pty.MasterFd(), POLLIN, 0}};
    ::poll(fds, Pty.Vanished() ? 1 : 2, TimeoutMs(deadline));
    FWakeup.Drain();
}

std::optional<Clock::time_point> ModuleSimulator::Impl::NextDeadline() const
{
    std::optional<Clock::time_point> deadline = FFramer.SilenceDeadline();
    if (NoiseOn()) {
        const Clock::time_point noise = FNoiseNext.value_or(Clock::now());
        deadline = deadline ? std::min(*deadline, noise) : noise;
    }
    return deadline;
}

void ModuleSimulator::Impl::ServeRequests()
{
    while (std::optional<std::string> request = FFramer.TakeComplete())
        Serve(*request);
    if (std::optional<std::string> request = FFramer.TakeSilent(Clock::now()))
        Serve(*request);
}

void ModuleSimulator::Impl::Serve(const std::string& request)
{
    const ReplyPlan plan = Plan(request);
    if (!plan.bytes)
        return;
    if (plan.delay.count() > 0 && !SleepUntil(Clock::now() + plan.delay))
        return;
    SendReply(*plan.bytes, plan.splitPause);
}

ReplyPlan ModuleSimulator::Impl::Plan(const std::string& request)
{
    std::lock_guard<std::mutex> lock(Mutex);
    Log.push_back(request);
    Changed.notify_all();
    const bool write = request.compare(0, std::string(modcfg::kWritePrefix).size(), modcfg::kWritePrefix) == 0;
    if (write && Faults.fallSilentOnWrite)
        Faults.noReply = true;
    const bool stored = !(write && (Faults.ackWithoutStore || Faults.fallSilentOnWrite));
    std::optional<std::string> reply = stored ? Behaviour.Respond(request) : std::string("OK");
    if (Faults.noReply || (Faults.silentAfter && Log.size() > *Faults.silentAfter))
        return {};
    if (Faults.raw) {
        reply = Faults.raw;
        if (Faults.rawMode == RawReplyMode::Next)
            Faults.raw.reset();
    } else if (reply) {
        if (Faults.lowerCaseOk && *reply == "OK")
            *reply = "ok";
        *reply += "\r\n";
    }
    return {reply, Faults.delay, Faults.splitPause};
}

bool ModuleSimulator::Impl::SendReply(const std::string& bytes, milliseconds splitPause)
{
    if (splitPause.count() <= 0 || bytes.size() < 2)
        return SendPaced(bytes);
    const std::size_t half = bytes.size() / 2;
    return SendPaced(bytes.substr(0, half)) && SleepUntil(Clock::now() + splitPause)
        && SendPaced(bytes.substr(half));
}

// Each byte leaves when the previous one has been on the line for a byte
// time; the schedule is absolute so that late wake-ups do not add up.
bool ModuleSimulator::Impl::SendPaced(const std::string& bytes)
{
    Clock::time_point next = Clock::now();
    for (char byte : bytes) {
        next += std::chrono::duration_cast<Clock::duration>(kByteTime);
        if (!SleepUntil(next))
            return false;
        Pty.Write(std::string(1, byte));
    }
    return true;
}

void ModuleSimulator::Impl::SendDueNoise()
{
    if (!NoiseOn()) {
        FNoiseNext.reset();
        return;
    }
    const Clock::time_point now = Clock::now();
    if (!FNoiseNext || now - *FNoiseNext > milliseconds(10))
        FNoiseNext = now;
    std::string bytes;
    for (; *FNoiseNext <= now; *FNoiseNext += std::chrono::duration_cast<Clock::duration>(kByteTime))
        bytes += static_cast<char>(FNoise() & 0xFF);
    Pty.Write(bytes);
}

bool ModuleSimulator::Impl::SleepUntil(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(Mutex);
    return !Changed.wait_until(lock, deadline, [this] { return Interrupted(); });
}

bool ModuleSimulator::Impl::TakeVanishRequest()
{
    std::lock_guard<std::mutex> lock(Mutex);
    return std::exchange(FVanishRequested, false);
}

bool ModuleSimulator::Impl::Stopping() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return FStop;
}

bool ModuleSimulator::Impl::NoiseOn() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Faults.noise;
}

// ---------------------------------------------------------------------------

ModuleSimulator::ModuleSimulator(const ModuleSimulatorOptions& options) : FImpl(std::make_unique<Impl>(options)) {}

ModuleSimulator::~ModuleSimulator() = default;

unsigned ModuleSimulator::Port() const { return FImpl->PortNumber; }
const std::string& ModuleSimulator::DevicePath() const { return FImpl->DevicePath; }
const std::string& ModuleSimulator::LinkPath() const { return FImpl->LinkPath; }

void ModuleSimulator::SetIdentity(const std::string& model, const std::string& version)
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    FImpl->Behaviour.SetIdentity(model, version);
}

std::string ModuleSimulator::IdentityText() const
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    return FImpl->Behaviour.IdentityText();
}

void ModuleSimulator::SetBlock(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    FImpl->Behaviour.SetBlock(bytes);
}

std::string ModuleSimulator::Block() const
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    return FImpl->Behaviour.Block();
}

std::string ModuleSimulator::Volume() const
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    return FImpl->Behaviour.Volume();
}

std::vector<std::string> ModuleSimulator::Requests() const
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    return FImpl->Log;
}

bool ModuleSimulator::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(FImpl->Mutex);
    return FImpl->Changed.wait_for(lock, timeout, [&] { return FImpl->Log.size() >= count; });
}

void ModuleSimulator::ClearRequests()
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    FImpl->Log.clear();
}

void ModuleSimulator::SetNoReply(bool on)
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    FImpl->Faults.noReply = on;
}

void ModuleSimulator::SetReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    FImpl->Faults.delay = delay;
}

void ModuleSimulator::SetSplitReply(std::chrono::milliseconds pause)
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    FImpl->Faults.splitPause = pause;
}

void ModuleSimulator::SetLowerCaseOk(bool on)
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    FImpl->Faults.lowerCaseOk = on;
}

void ModuleSimulator::SetRawReply(const std::string& bytes, RawReplyMode mode)
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    FImpl->Faults.raw = bytes;
    FImpl->Faults.rawMode = mode;
}

void ModuleSimulator::ClearRawReply()
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    FImpl->Faults.raw.reset();
}

void ModuleSimulator::SetNoise(bool on)
{
    {
        std::lock_guard<std::mutex> lock(FImpl->Mutex);
        FImpl->Faults.noise = on;
    }
    FImpl->Wake();
}

void ModuleSimulator::SetAckWithoutStore(bool on)
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    FImpl->Faults.ackWithoutStore = on;
}

void ModuleSimulator::SetFallSilentOnWrite(bool on)
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    FImpl->Faults.fallSilentOnWrite = on;
}

void ModuleSimulator::SetSilentAfter(std::optional<std::size_t> requests)
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    FImpl->Faults.silentAfter = requests;
}

void ModuleSimulator::Vanish()
{
    FImpl->RequestVanish();
}

bool ModuleSimulator::Vanished() const
{
    std::lock_guard<std::mutex> lock(FImpl->Mutex);
    return FImpl->DeviceGone;
}

std::string BytesFromHex(const std::string& hex)
{
    std::string digits;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw std::invalid_argument("not a hexadecimal digit: " + std::string(1, c));
        digits += c;
    }
    if (digits.size() % 2 != 0)
        throw std::invalid_argument("odd number of hexadecimal digits");
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}
