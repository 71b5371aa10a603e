#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace modcfg::sim {

enum class RawReplyMode { Next, All };

// The faults in force on a simulated module; all off at start.
struct FaultSettings {
    bool noReply = false;
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds nextDelay{0};
    std::chrono::milliseconds storeTime{0};
    std::chrono::milliseconds splitPause{0};
    bool doubled = false;
    bool refuseWrites = false;
    bool lowerCaseOk = false;
    std::optional<std::string> raw;
    RawReplyMode rawMode = RawReplyMode::Next;
    bool noise = false;
    bool ackWithoutStore = false;
    bool fallSilentOnWrite = false;
    std::optional<std::size_t> silentAfter;
};

// What a fault takes: nothing (it is on or off), a time, a count, bytes.
enum class FaultArgument { None, Milliseconds, Count, Bytes };

// A fault's setting; std::monostate turns any fault off.
using FaultValue = std::variant<std::monostate, bool, std::chrono::milliseconds, std::size_t, std::string>;

// One fault: its name is modsim's option without the "--" and the name
// tests set it by.
struct Fault {
    const char* name;
    FaultArgument argument;
    const char* help; // modsim --help's words
    void (*apply)(FaultSettings& settings, const FaultValue& value);
};

// Every fault, one row each, in modsim --help's order.
const std::vector<Fault>& faults();
// The fault of that name; throws std::invalid_argument for none.
const Fault& faultNamed(std::string_view name);
// Checks that `value` is what the fault takes (throws std::invalid_argument
// naming the fault otherwise), then sets it.
void applyFault(FaultSettings& settings, const Fault& fault, const FaultValue& value);
// The value an option's text gives the fault: milliseconds or a count in
// decimal, bytes in hexadecimal (bytesFromHex). Throws std::invalid_argument.
FaultValue faultValueFromText(const Fault& fault, const std::string& text);
// The option as modsim --help shows it: "--delay MS".
std::string faultOption(const Fault& fault);

// "4f 4b0d0a" -> "OK\r\n"; blanks are skipped. Throws std::invalid_argument.
std::string bytesFromHex(const std::string& hex);
// A decimal number, 0 or more, the whole text. Throws std::invalid_argument.
long numberFromText(const std::string& text);

} // namespace modcfg::sim
