// Another process for the exclusive-open tests: opens port n with the serial
// component and exits 0 when it opened, 1 when the open was refused.
#include "SPComm.h"
#include "SerialDevice.h"

#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    TComm comm;
    comm.setCommPort(static_cast<unsigned>(std::atoi(argv[1])));
    try {
        comm.StartComm();
    } catch (const ECommsError&) {
        return 1;
    }
    return comm.PortOpen() ? 0 : 1;
}
