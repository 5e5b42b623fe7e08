// A port for a server started beside the game on this machine (the test
// runner's content and leaderboard services, a throwaway database, a proxy).
#pragma once

namespace ve {

// A TCP port on 127.0.0.1 that nothing is bound to, chosen by the system;
// 0 when no socket could be had. It is free when asked: another process may
// take it before the caller binds, so a caller that starts a server tries a
// new one when the start fails.
int FreeLoopbackPort();

}  // namespace ve
