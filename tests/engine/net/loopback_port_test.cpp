// The free-port finder that every server started beside the game (content,
// leaderboard, database, proxy) takes its port from.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "engine/net/loopback_port.h"

namespace {

// A listening socket on 127.0.0.1:port; -1 when the bind fails.
int ListenOn(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The port comes back free: a server binds it at once. One a server holds
// is never handed out again while it is held.
TEST(LoopbackPort, IsFreeToBindAndNeverOneHeld) {
  std::vector<int> held;
  std::vector<int> ports;
  for (int i = 0; i < 8; ++i) {
    const int port = ve::FreeLoopbackPort();
    ASSERT_GT(port, 0);
    ASSERT_LT(port, 65536);
    const int fd = ListenOn(port);
    EXPECT_GE(fd, 0) << "port " << port << " was handed out but could not be bound";
    for (int p : ports) EXPECT_NE(p, port) << "port " << port << " is held by a listener";
    if (fd >= 0) held.push_back(fd);
    ports.push_back(port);
  }
  for (int fd : held) close(fd);
}

}  // namespace
