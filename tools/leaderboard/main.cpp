// leaderboard-server: the shared boards the game reports to. SQLite in the
// given folder by default; PostgreSQL with --database-url.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "http_front.h"
#include "service.h"
#include "storage.h"

namespace {

// The signal handler sets this and main's wait loop polls it; volatile sig_atomic_t is the type a
// handler may write while other code reads it.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void Usage() {
  std::puts(
      "leaderboard-server [options]\n"
      "  --host ADDR             listen address (default 127.0.0.1)\n"
      "  --port N                port (default 8643, 0 for a free one; the first line says which)\n"
      "  --data DIR              folder of the SQLite file leaderboard.db (default: the current folder)\n"
      "  --database-url URL      PostgreSQL instead, e.g. postgresql://user@127.0.0.1:5432/db\n"
      "  --rate-player N         reports per player per minute (default 30, 0 for no limit)\n"
      "  --rate-address N        signed requests per address per minute (default 600, 0 for no limit)\n"
      "  --rate-read N           board reads per address per minute (default 600, bursts of N/10; 0 for no limit)\n"
      "  --trust-proxy           the client address is nginx's X-Real-IP header\n"
      "  --test-clock            allow POST /lb/v1/_clock ms=... to set the boards' clock (tests)\n"
      "Environment: VELLORA_LEADERBOARD_PORT, VELLORA_LEADERBOARD_DATABASE_URL.");
}

}  // namespace

// Exits with 2 for a bad command line, 1 when the storage or the listening port fails, and 0 after
// --help or a stop signal.
int main(int argc, char** argv) {
  std::string host = "127.0.0.1", data = ".", url;
  int port = 8643;
  // The environment is read before the arguments, so an option on the command line overrides it.
  if (const char* e = std::getenv("VELLORA_LEADERBOARD_PORT")) port = std::atoi(e);
  if (const char* e = std::getenv("VELLORA_LEADERBOARD_DATABASE_URL")) url = e;
  lb::Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the word after the current option and moves i past it, so the loop does not read a
    // value as an option. With --port as the last word, i + 1 equals argc and the process exits.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else if (a == "--host") {
      host = next();
    } else if (a == "--port") {
      port = std::atoi(next().c_str());
    } else if (a == "--data") {
      data = next();
    } else if (a == "--database-url") {
      url = next();
    } else if (a == "--rate-player") {
      opt.rate_player_per_min = std::atoi(next().c_str());
    } else if (a == "--rate-address") {
      opt.rate_address_per_min = std::atoi(next().c_str());
    } else if (a == "--rate-read") {
      opt.rate_read_per_min = std::atoi(next().c_str());
    } else if (a == "--trust-proxy") {
      opt.trust_proxy = true;
    } else if (a == "--test-clock") {
      opt.test_clock = true;
    } else {
      std::fprintf(stderr, "unknown option %s (--help lists them)\n", a.c_str());
      return 2;
    }
  }
  // Declared before the service and the server, so it is destroyed after both: the service's
  // writer thread still writes through it until it is joined.
  std::unique_ptr<lb::Storage> storage;
  if (!url.empty()) {
    storage = lb::MakePostgresStorage(url);
    if (!storage) {
      std::fprintf(stderr, "this build has no PostgreSQL client\n");
      return 1;
    }
  } else {
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    storage = lb::MakeSqliteStorage(data + "/leaderboard.db");
  }
  lb::Service service(*storage, opt);
  std::string err;
  // Must come before Listen: requests need the loaded players and boards, and a report waits for
  // the writer thread started here.
  if (!service.Start(err)) {
    std::fprintf(stderr, "leaderboard: %s\n", err.c_str());
    return 1;
  }
  // The server calls this from its worker threads, so service.Handle runs for several requests at
  // once.
  lbhttp::Server server([&](const lbhttp::Request& r) { return service.Handle(r); });
  const int bound = server.Listen(host, port, err);
  if (bound < 0) {
    std::fprintf(stderr, "leaderboard: %s\n", err.c_str());
    return 1;
  }
  // A program that passed --port 0 reads the chosen port here. Without the flush, a line written
  // to a pipe would sit in the buffer while the loop below waits.
  std::printf("listening on %d\n", bound);
  std::fflush(stdout);
  std::fprintf(stderr, "leaderboard: %zu players, %s storage, http://%s:%d/lb/v1/\n", service.PlayerCount(),
               storage->Kind().c_str(), host.c_str(), bound);
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  // Writing to a connection the client has closed then returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  while (!g_stop) usleep(50 * 1000);  // pause() could miss a signal that came just before it
  // Open connections get a few seconds to finish; then the process goes.
  // Nothing is lost: every acknowledged report is already committed.
  alarm(5);
  // Waits for the serving thread. If this and the destructors after it take longer than the alarm,
  // SIGALRM's default action ends the process.
  server.Stop();
  return 0;
}
