# modcfg_serial: the serial port component (TComm) and the naming of ports.
# The transport is platform neutral down to the SerialDevice interface; each
# platform brings its backend: SerialWin32.cpp on Windows ("\\.\COMn",
# overlapped I/O), SerialPosix.cpp on Linux and macOS (termios).
find_package(Threads REQUIRED)

add_library(modcfg_serial STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DeviceAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceAccess.h
  ${CMAKE_CURRENT_LIST_DIR}/PortHolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortHolder.h
  ${CMAKE_CURRENT_LIST_DIR}/PortDevices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortDevices.h
  ${CMAKE_CURRENT_LIST_DIR}/PortNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortNames.h
  ${CMAKE_CURRENT_LIST_DIR}/SPComm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SPComm.h
  ${CMAKE_CURRENT_LIST_DIR}/SerialDevice.h
  ${CMAKE_CURRENT_LIST_DIR}/SerialOpenError.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SerialSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SerialSession.h)

if(WIN32)
  target_sources(modcfg_serial PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SerialWin32.cpp)
elseif(UNIX)
  target_sources(modcfg_serial PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SerialPosix.cpp ${CMAKE_CURRENT_LIST_DIR}/WakeupPipe.h
                                       ${CMAKE_CURRENT_LIST_DIR}/UucpLock.cpp ${CMAKE_CURRENT_LIST_DIR}/UucpLock.h)
else()
  message(FATAL_ERROR "modcfg_serial: no serial backend for this platform")
endif()

target_include_directories(modcfg_serial PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(modcfg_serial PUBLIC Qt6::Core PRIVATE Threads::Threads)
