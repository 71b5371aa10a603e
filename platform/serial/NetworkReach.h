#pragma once

#include "NetAddress.h"
#include "PortKinds.h"

namespace modcfg::serial {

// Reaches a network serial server step by step: the address, its host
// name, the connection, the line (RFC 2217) and the server's port.
Reach reachNetworkPort(const netport::Address& address, const LineSettings& settings);

} // namespace modcfg::serial
