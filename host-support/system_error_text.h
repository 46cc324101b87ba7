// The host's words for the error code of a system or socket call: strerror
// on POSIX, the system's message table on Windows (where a socket error is a
// Winsock code), without the trailing period and line end.
#pragma once

#include <string>

namespace hostsupport
{

std::string systemErrorText(int error);

} // namespace hostsupport
