// The serial-port settings taken from the command line. They only extend the caption:
// no port is ever opened.
#pragma once
#include <cstdint>
#include <string>

extern std::string PortName;   // "COM" and the decimal port number; empty until given
extern uint32_t PortSpeed;     // the speed read as unsigned 32-bit; 0 until given

// Shows the message in the error box, then raises the silent abort: never returns.
[[noreturn]] void SerialFailure(const std::string& message);
