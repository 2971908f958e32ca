// The serial-port settings of the command line and the routine that reports a bad one.
#include "shell/SerialUnit.h"

#include "platform/Application.h"
#include "platform/MessageBox.h"

std::string PortName;
uint32_t PortSpeed = 0;

void SerialFailure(const std::string& message)
{
    ShowErrorBox(message);
    Abort();
}
