#pragma once

#include <string>
#include <vector>

namespace modcfg::portnames {

// What ports 1..count stand for at this moment, one text a port for a person
// choosing among them: the device ("/dev/ttyUSB0", or where the port
// directory's COMn entry leads), its /dev/serial/by-id name when it has one,
// and the entry it was found through:
//   "/dev/ttyUSB0 (usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0)"
//   "/dev/pts/3, via /run/user/1000/modcfg/COM2"
//   "rfc2217://bench2:4001, via /run/user/1000/modcfg/COM5"
// "" for a port with no device, or one whose entry leads nowhere. Each
// directory is read once, whatever `count` is. Windows names no devices.
std::vector<std::string> describePortDevices(unsigned count);

#ifndef _WIN32
// The same for a given port directory, present ports (as
// presentSerialPorts() gives them, under /dev) and by-id directory.
std::vector<std::string> describePortDevices(unsigned count, const std::string& portDirectory,
                                             const std::vector<std::string>& presentPorts,
                                             const std::string& byIdDirectory);
#endif

} // namespace modcfg::portnames
