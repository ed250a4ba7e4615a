// The network session's dead end: a loopback port that refuses every connection and that no
// other program can take while the shell runs.
#include "network_seal.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <regex>
#include <string>

namespace folvo::network_seal {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

TEST(NetworkSeal, TheDeadEndRefusesConnectionsAndKeepsItsPort) {
  const auto proxy = dead_end_proxy();
  ASSERT_TRUE(proxy) << proxy.error();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(*proxy, match, std::regex(R"(http://127\.0\.0\.1:(\d+))"))) << *proxy;
  const int port = std::stoi(match[1]);
  ASSERT_GT(port, 0);

  const auto again = dead_end_proxy();
  ASSERT_TRUE(again);
  // A second call must return the same address, so the port is chosen once per process.
  EXPECT_EQ(*again, *proxy) << "one dead end for the whole run";

  const sockaddr_in address = loopback(port);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  // Together, the refused connect and the failed bind below show that the port is held but nothing
  // accepts on it; errno is read straight after each failing call.
  EXPECT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
  close(client);

  const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(other, 0);
  EXPECT_EQ(bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), -1);
  EXPECT_EQ(errno, EADDRINUSE);
  close(other);
}

}  // namespace
}  // namespace folvo::network_seal
