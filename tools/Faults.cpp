/*
 * Turns a fault's name and value into a change of FaultSettings. One table ties each name to the
 * kind of value it takes, its help words and a function that sets its field. For an option,
 * faultNamed finds the row, faultValueFromText parses the text to the row's kind, and applyFault
 * checks the kind and calls the row's function; code that already has a value can skip the
 * parsing. Bad names, kinds and texts are reported by exceptions.
 */
#include "Faults.h"

#include <cctype>
#include <stdexcept>

namespace modcfg::sim {

namespace {

using std::chrono::milliseconds;

// This and the next three readers turn a FaultValue into a field's type. A value of another kind,
// std::monostate included, gives the field's off state: false, 0 ms or no value. That is how one
// function per row both sets and clears a fault.
bool on(const FaultValue& value)
{
    return std::holds_alternative<bool>(value) && std::get<bool>(value);
}

milliseconds time(const FaultValue& value)
{
    return std::holds_alternative<milliseconds>(value) ? std::get<milliseconds>(value) : milliseconds(0);
}

// Zero is not the same as off: 0 is a limit of no requests, nullopt is no limit.
std::optional<std::size_t> count(const FaultValue& value)
{
    if (std::holds_alternative<std::size_t>(value))
        return std::get<std::size_t>(value);
    return std::nullopt;
}

std::optional<std::string> bytes(const FaultValue& value)
{
    if (std::holds_alternative<std::string>(value))
        return std::get<std::string>(value);
    return std::nullopt;
}

// Both raw faults share these two fields, so the one applied last replaces the other, and turning
// either off clears both.
void setRaw(FaultSettings& s, const FaultValue& value, RawReplyMode mode)
{
    s.raw = bytes(value);
    s.rawMode = mode;
}

// False for std::monostate whatever the argument, so applyFault has to let that through by itself.
bool takes(FaultArgument argument, const FaultValue& value)
{
    switch (argument) {
    case FaultArgument::None: return std::holds_alternative<bool>(value);
    case FaultArgument::Milliseconds: return std::holds_alternative<milliseconds>(value);
    case FaultArgument::Count: return std::holds_alternative<std::size_t>(value);
    case FaultArgument::Bytes: return std::holds_alternative<std::string>(value);
    }
    return false;
}

// The empty name for None is what makes faultOption leave out the blank and the argument.
const char* argumentName(FaultArgument argument)
{
    switch (argument) {
    case FaultArgument::None: return "";
    case FaultArgument::Milliseconds: return "MS";
    case FaultArgument::Count: return "N";
    case FaultArgument::Bytes: return "HEX";
    }
    return "";
}

const char* argumentWords(FaultArgument argument)
{
    switch (argument) {
    case FaultArgument::None: return "on or off";
    case FaultArgument::Milliseconds: return "milliseconds";
    case FaultArgument::Count: return "a count";
    case FaultArgument::Bytes: return "bytes";
    }
    return "";
}

} // namespace

const std::vector<Fault>& faults()
{
    using A = FaultArgument;
    using S = FaultSettings;
    using V = FaultValue;
    // Built on the first call and kept until the program ends, so references to rows stay valid.
    // The lambdas capture nothing, which lets them convert to the plain function pointer in Fault.
    // A row's kind must match the reader its lambda uses; otherwise an accepted value would be
    // read as off.
    static const std::vector<Fault> table = {
        {"no-reply", A::None, "answer nothing", [](S& s, const V& v) { s.noReply = on(v); }},
        {"delay", A::Milliseconds, "wait before each reply", [](S& s, const V& v) { s.delay = time(v); }},
        {"delay-next", A::Milliseconds, "wait before the next reply only (on top of --delay)",
         [](S& s, const V& v) { s.nextDelay = time(v); }},
        {"store-time", A::Milliseconds, "answer a write MS after it arrived (the time to store it)",
         [](S& s, const V& v) { s.storeTime = time(v); }},
        {"doubled", A::None, "send every reply twice, back to back", [](S& s, const V& v) { s.doubled = on(v); }},
        {"refuse-writes", A::None, "answer ERR to every write and keep the old block",
         [](S& s, const V& v) { s.refuseWrites = on(v); }},
        {"split", A::Milliseconds, "split each reply in two with a pause of MS",
         [](S& s, const V& v) { s.splitPause = time(v); }},
        {"lower-ok", A::None, "answer \"ok\" instead of \"OK\"", [](S& s, const V& v) { s.lowerCaseOk = on(v); }},
        {"raw", A::Bytes, "answer the next request with these bytes",
         [](S& s, const V& v) { setRaw(s, v, RawReplyMode::Next); }},
        {"raw-all", A::Bytes, "answer every request with these bytes",
         [](S& s, const V& v) { setRaw(s, v, RawReplyMode::All); }},
        {"noise", A::None, "stream noise without pause", [](S& s, const V& v) { s.noise = on(v); }},
        {"ack-no-store", A::None, "answer OK to a write but keep the old block",
         [](S& s, const V& v) { s.ackWithoutStore = on(v); }},
        {"fall-silent-on-write", A::None, "store no write and answer nothing from the first write on",
         [](S& s, const V& v) { s.fallSilentOnWrite = on(v); }},
        {"silent-after", A::Count, "answer nothing after the first N requests",
         [](S& s, const V& v) { s.silentAfter = count(v); }},
    };
    return table;
}

// The name comes without dashes: "delay" is found, "--delay" throws.
const Fault& faultNamed(std::string_view name)
{
    for (const Fault& fault : faults()) {
        if (name == fault.name)
            return fault;
    }
    throw std::invalid_argument("no fault is named " + std::string(name));
}

void applyFault(FaultSettings& settings, const Fault& fault, const FaultValue& value)
{
    // Checked before anything is set, so a refused value leaves the settings as they were. Giving
    // true to delay throws "the fault delay takes milliseconds".
    if (!std::holds_alternative<std::monostate>(value) && !takes(fault.argument, value))
        throw std::invalid_argument(std::string("the fault ") + fault.name + " takes " + argumentWords(fault.argument));
    fault.apply(settings, value);
}

FaultValue faultValueFromText(const Fault& fault, const std::string& text)
{
    switch (fault.argument) {
    case FaultArgument::None: break;
    case FaultArgument::Milliseconds: return milliseconds(numberFromText(text));
    // numberFromText refuses negative numbers, so the cast cannot wrap one round to a huge count.
    case FaultArgument::Count: return static_cast<std::size_t>(numberFromText(text));
    case FaultArgument::Bytes: return bytesFromHex(text);
    }
    // An on-or-off fault ignores the text: naming the option is enough to turn it on.
    return true;
}

std::string faultOption(const Fault& fault)
{
    const std::string argument = argumentName(fault.argument);
    return std::string("--") + fault.name + (argument.empty() ? "" : " " + argument);
}

// Blanks are dropped before the digits are paired, so "4 f" means the same as "4f". An empty text
// gives no bytes, which for a raw fault is still a value and not off.
std::string bytesFromHex(const std::string& hex)
{
    std::string digits;
    for (char c : hex) {
        // The casts matter because the character functions are undefined for a negative char.
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw std::invalid_argument("not a hexadecimal digit: " + std::string(1, c));
        digits += c;
    }
    if (digits.size() % 2 != 0)
        throw std::invalid_argument("odd number of hexadecimal digits");
    std::string bytes;
    // The even count makes each pair complete, and two checked digits give 0 to 255, which fits
    // one byte.
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

long numberFromText(const std::string& text)
{
    std::size_t used = 0;
    const long value = std::stol(text, &used);
    // std::stol stops at the first character it cannot use: for "12x" it reads 2 of 3, which is
    // refused here. "-5" is read whole and refused for its sign. With no digits at all std::stol
    // itself throws std::invalid_argument.
    if (used != text.size() || value < 0)
        throw std::invalid_argument("not a number: " + text);
    return value;
}

} // namespace modcfg::sim
