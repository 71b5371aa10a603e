// Another process that holds a port for the busy-port tests: opens the device
// given with the serial component, prints "held" and keeps it open until its
// standard input closes. Exits 1 when the open is refused.
#include "SerialDevice.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    try {
        const auto device = modcfg::serial::openSerialDevicePath(argv[1], modcfg::serial::LineSettings{});
        std::cout << "held" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {}
    } catch (const ECommsError&) {
        return 1;
    }
    return 0;
}
