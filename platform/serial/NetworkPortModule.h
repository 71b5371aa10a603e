#pragma once

#include "NetAddress.h"
#include "SerialDevice.h"

#include <memory>

namespace modcfg::serial {

// The network ports live in a module of their own (libmodcfg_netport.so),
// loaded when the first address is opened, so that libgensio and the
// libraries it brings are not loaded by every start of every program.
// The module exports one variable of this type under kNetworkPortEntry.
using OpenNetworkDevice = std::unique_ptr<SerialDevice> (*)(const netport::Address&, const LineSettings&);
inline constexpr const char* kNetworkPortEntry = "modcfg_open_network_device";
inline constexpr const char* kNetworkPortModule = "libmodcfg_netport.so";

} // namespace modcfg::serial
