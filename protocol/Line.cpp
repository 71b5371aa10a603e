/*
 * Turns the line constants into message text and transfer times: 299 bytes take about 311.5 ms.
 */
#include "Line.h"

namespace modcfg {

std::string lineSettingsText()
{
    return std::to_string(kBaudRate) + " baud, " + std::to_string(kDataBits) + "N" + std::to_string(kStopBits);
}

double lineMilliseconds(std::size_t bytes)
{
    return static_cast<double>(bytes) * kBitsPerByte * 1000.0 / kBaudRate;
}

} // namespace modcfg
