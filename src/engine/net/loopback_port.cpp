/*
 * Finds a free TCP port by binding a throwaway loopback socket and reading back the number the
 * system gave it.
 */
#include "engine/net/loopback_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ve {

int FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Stays 0 when bind or getsockname fails.
  int port = 0;
  // Port 0: the system picks one no socket holds.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  // Closing frees the port for the caller's server.
  close(s);
  return port;
}

}  // namespace ve
