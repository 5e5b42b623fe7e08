// A player's phone killing the game at random moments, 1,000 times by
// default: saves go through the game's own helpers, and every value a helper
// had returned from must be there afterwards. Exits non-zero on any loss.
//
//   build/bench/bench_save_kills [kills] [seed]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "store/kill_loop.h"

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 1000;
  const uint32_t seed = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 20270103u;
  char tmpl[] = "/tmp/ve_save_kills_XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  const std::string dir = tmpl;
  const auto t0 = std::chrono::steady_clock::now();
  const killloop::Result r = killloop::Run(dir + "/saved.db", kills, seed);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::filesystem::remove_all(dir);
  std::printf("kills: %d in %.1f s\n", r.kills, secs);
  std::printf("values returned from: %lld\n", static_cast<long long>(r.saved));
  std::printf("kills that lost a returned value: %d\n", r.runs_with_loss);
  std::printf("returned values lost: %lld (most at one kill: %lld)\n", static_cast<long long>(r.values_lost),
              static_cast<long long>(r.worst));
  std::printf("opens that were not clean: %d\n", r.failed_opens);
  const bool ok = r.kills == kills && r.values_lost == 0 && r.failed_opens == 0;
  std::printf("%s\n", ok ? "PASS: nothing returned was lost" : "FAIL");
  return ok ? 0 : 1;
}
