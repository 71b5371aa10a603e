#pragma once

#include <chrono>
#include <string>

namespace modcfg {

// The module's serial line: 8 data bits, no parity, 1 stop bit, no flow
// control, at this rate.
inline constexpr unsigned kBaudRate = 9600;
inline constexpr int kDataBits = 8;
inline constexpr int kStopBits = 1;
// What one byte takes on the line: a start bit, the data bits and the stop bit.
inline constexpr int kBitsPerByte = 1 + kDataBits + kStopBits;
inline constexpr std::chrono::nanoseconds kByteTime{(kBitsPerByte * 1'000'000'000LL + kBaudRate - 1) / kBaudRate};
// The silence after which the module's reply is complete: a reply is the
// bytes of one burst up to the first pause this long.
inline constexpr std::chrono::milliseconds kReplySilence{100};

// The line settings for messages: "9600 baud, 8N1".
std::string lineSettingsText();
// The bytes' time on the line in milliseconds (a fraction for benchmarks).
double lineMilliseconds(std::size_t bytes);

} // namespace modcfg
