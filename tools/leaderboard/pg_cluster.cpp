/*
 * Runs a private cluster by calling PostgreSQL's own command-line tools through the shell. Start
 * finds the tools, makes the folder and sets port_ last; CreateDatabase and Url build on those
 * fields, so they need a Start that succeeded. Stop undoes what port_ and dir_ say was done, which
 * also covers a Start that failed halfway.
 */
#include "pg_cluster.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/net/loopback_port.h"

namespace lb {
namespace fs = std::filesystem;

// Of several folders holding both tools, the greatest path as text wins. With ec, a missing parent
// folder gives an empty loop, not an exception.
std::string PgCluster::FindBin() {
  std::error_code ec;
  std::string best;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const fs::path b = e.path() / "bin";
    if (fs::exists(b / "initdb") && fs::exists(b / "pg_ctl") && b.string() > best) best = b.string();
  }
  return best;
}

// Returns the raw status of std::system; callers rely only on 0 meaning success. The shell parses
// cmd, so its parts must hold nothing special to it.
int PgCluster::Run(const std::string& cmd) const {
  const std::string full = (as_postgres_ ? "runuser -u postgres -- " : "") + cmd + " >/dev/null 2>&1";
  return std::system(full.c_str());
}

bool PgCluster::Start(std::string& err) {
  bin_ = FindBin();
  if (bin_.empty()) {
    err = "PostgreSQL is not installed (no initdb under /usr/lib/postgresql)";
    return false;
  }
  std::string tmpl = (fs::temp_directory_path() / "vellora-pg-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    err = "no temporary folder";
    return false;
  }
  // Set before the steps that can fail, so Stop removes the folder after any of them.
  dir_ = tmpl;
  if (geteuid() == 0) {
    const passwd* pw = getpwnam("postgres");
    if (!pw || chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      err = "running as root and there is no postgres user to run the cluster";
      return false;
    }
    as_postgres_ = true;
  }
  // With trust no password is asked for, which is why Url carries none.
  if (Run(bin_ + "/initdb -D " + dir_ + "/data -A trust -U vellora") != 0) {
    err = "initdb failed in " + dir_;
    return false;
  }
  // A port taken between picking and binding: try another.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int port = ve::FreeLoopbackPort();
    const std::string opts = "\"-p " + std::to_string(port) + " -k " + dir_ +
                             " -c listen_addresses=127.0.0.1 -c fsync=on -c max_connections=200\"";
    // With -w, status 0 means the server already accepts connections.
    if (Run(bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/log -w -t 30 -o " + opts + " start") == 0) {
      port_ = port;
      return true;
    }
  }
  err = "pg_ctl could not start the cluster (log in " + dir_ + "/log)";
  return false;
}

bool PgCluster::CreateDatabase(const std::string& name, std::string& err) {
  // The name goes into a shell command, so only plain characters pass.
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return err = "bad database name", false;
  if (Run(bin_ + "/createdb -h 127.0.0.1 -p " + std::to_string(port_) + " -U vellora " + name) != 0) {
    err = "createdb " + name + " failed";
    return false;
  }
  return true;
}

std::string PgCluster::Url(const std::string& db) const {
  return "postgresql://vellora@127.0.0.1:" + std::to_string(port_) + "/" + db;
}

void PgCluster::Stop() {
  // Waits until the server is gone before its files are removed.
  if (port_ > 0) Run(bin_ + "/pg_ctl -D " + dir_ + "/data -m fast -w stop");
  port_ = 0;
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
  dir_.clear();
}

PgCluster::~PgCluster() { Stop(); }

}  // namespace lb
