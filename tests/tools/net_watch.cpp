// libnet-watch.so, preloaded (LD_PRELOAD) into a program and the helper processes it starts.
// Writes one line for each name lookup and each connection to an internet address into the file
// that FOLVO_NET_WATCH_LOG names, and lets nothing leave the machine: a lookup of a name that is
// not an address literal fails at once (the system's resolver is never asked), and a connection
// to an address outside the loopback network is refused ("localhost" is taken as 127.0.0.1).
// Lines, each starting with the process
// id:
//   PID loaded EXECUTABLE
//   PID lookup NAME
//   PID connect ADDRESS PORT ERRNO        (0: connected; EINPROGRESS for a socket that does not block)
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void log_line(const char* line) {
  const char* path = std::getenv("FOLVO_NET_WATCH_LOG");
  if (!path) return;
  const int saved = errno;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    // One write per line: lines of processes writing at once do not mix.
    const ssize_t written = write(fd, line, std::strlen(line));
    (void)written;
    close(fd);
  }
  errno = saved;
}

bool loopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
  if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
  return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
}

__attribute__((constructor)) void loaded() {
  char executable[512] = {};
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
  if (length < 0) std::strcpy(executable, "?");
  char line[640];
  std::snprintf(line, sizeof line, "%d loaded %s\n", getpid(), executable);
  log_line(line);
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (!node) return real(node, service, hints, result);
  // The loopback name is answered here, as the hosts file would: it never leaves the machine.
  if (std::strcmp(node, "localhost") == 0) node = "127.0.0.1";
  addrinfo literal{};
  if (hints) literal = *hints;
  literal.ai_flags |= AI_NUMERICHOST;
  const int answer = real(node, service, &literal, result);
  if (answer != EAI_NONAME) return answer;
  char line[512];
  std::snprintf(line, sizeof line, "%d lookup %.400s\n", getpid(), node);
  log_line(line);
  return EAI_NONAME;
}

extern "C" int connect(int socket_fd, const sockaddr* address, socklen_t length) {
  using Real = int (*)(int, const sockaddr*, socklen_t);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "connect"));
  if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) {
    return real(socket_fd, address, length);
  }
  char text[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  int outcome = 0;
  int status = -1;
  if (loopback(address)) {
    status = real(socket_fd, address, length);
    outcome = status == 0 ? 0 : errno;
  } else {
    outcome = ECONNREFUSED;
  }
  char line[160];
  std::snprintf(line, sizeof line, "%d connect %s %d %d\n", getpid(), text, port, outcome);
  log_line(line);
  errno = outcome;
  return status;
}
