/*
 * Makes, once per process, the address of a loopback port that is bound but never listened on.
 * This gives the web view's network session a proxy that refuses every connection.
 */
#include "network_seal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace folvo::network_seal {

Result<std::string> dead_end_proxy() {
  // Made once: the port stays bound until the process ends.
  static const Result<std::string> proxy = []() -> Result<std::string> {
    const int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_fd < 0) {
      const int code = errno;
      return Failure{std::string("cannot make the network session's dead end: ") + std::strerror(code), code};
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // any free port
    socklen_t length = sizeof address;
    // Binding port 0 lets the kernel choose a free port, and getsockname reads it back for the
    // URL.
    if (bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      const int code = errno;
      // A failure closes the socket and keeps errno. The static then returns that same failure on
      // every later call.
      close(socket_fd);
      return Failure{std::string("cannot make the network session's dead end: ") + std::strerror(code), code};
    }
    // Never listened on and never closed.
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }();
  return proxy;
}

}  // namespace folvo::network_seal
