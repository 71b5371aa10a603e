#pragma once

// The maker's branding shown in the window's header and hidden store strip.
// Neutral values of our own, kept in this one place.
namespace modcfg::branding {

inline constexpr const char* kCompanyNameLocal = "EXAMPLE RADIO MODULES";
inline constexpr const char* kCompanyNameEnglish = "Example Radio Modules Co., Ltd.";
inline constexpr const char* kWebAddress = "www.example.com"; // host name, no scheme
inline constexpr const char* kTelephone = "Tel: +1 555 0100";
inline constexpr const char* kStoreCaption = "Online store:";
inline constexpr const char* kStoreAddress = "https://shop.example.com/";
inline constexpr const char* kLogoResource = ":/pictures/logo.jpg";

} // namespace modcfg::branding
