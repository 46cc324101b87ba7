// The callables a socket runs on the loop thread. The socket argument is the
// socket whose list is being run; `data` is valid only during the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace sockline
{

class Socket;

using AcceptCallback = std::function<void(Socket* socket)>;
using DisconnectCallback = std::function<void(Socket* socket)>;
using SendCallback = std::function<void(Socket* socket, const std::uint8_t* data, std::size_t size)>;
using ReceiveCallback = std::function<void(Socket* socket, const std::uint8_t* data, std::size_t size)>;
using ErrorCallback = std::function<void(Socket* socket, std::int32_t error)>;
using TimerCallback = std::function<void(Socket* socket)>;

} // namespace sockline
