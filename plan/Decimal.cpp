/*
 * Converts decimal text to whole counts of 10^-decimals and back, using integers throughout so
 * that no digit is lost to rounding.
 */
#include "Decimal.h"

namespace modcfg::plan {

namespace {

constexpr long long kLimit = 1000000000000000LL; // 10^15

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<long long> parseScaledDecimal(const std::string& text, int decimals)
{
    // Without a point, substr takes the whole text. A second point stays in the fraction and fails
    // the digit check.
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    if (static_cast<int>(fraction.size()) > decimals)
        return std::nullopt;
    long long value = 0;
    for (const char c : whole) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Testing after each digit keeps value below 10^15, so the next multiplication by ten
        // cannot overflow.
        if (value >= kLimit)
            return std::nullopt;
    }
    // Missing decimals are read as zeros: "430.125" with 4 decimals becomes 4301250.
    for (int i = 0; i < decimals; ++i) {
        const char c = i < static_cast<int>(fraction.size()) ? fraction[i] : '0';
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value >= kLimit)
            return std::nullopt;
    }
    return value;
}

std::string formatScaledDecimal(long long value, int decimals, int intDigits)
{
    std::string digits = std::to_string(value);
    // Leading zeros ensure digits before the point: 5 with 4 decimals and 1 integer digit becomes
    // "00005", then "0.0005".
    while (static_cast<int>(digits.size()) < decimals + intDigits)
        digits.insert(0, 1, '0');
    if (decimals == 0)
        return digits;
    return digits.substr(0, digits.size() - decimals) + "." + digits.substr(digits.size() - decimals);
}

} // namespace modcfg::plan
