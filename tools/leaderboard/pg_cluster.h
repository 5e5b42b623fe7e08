// A throwaway PostgreSQL cluster for tests and benchmarks: initdb into a
// temporary folder, pg_ctl start on a free loopback port, stopped and
// removed at the end. No system service is involved. As root the cluster
// runs as the postgres user (initdb refuses root).
#pragma once
#include <string>

namespace lb {

class PgCluster {
 public:
  PgCluster() = default;
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // The folder holding initdb and pg_ctl, or "" when PostgreSQL is not installed.
  static std::string FindBin();
  bool Start(std::string& err);
  void Stop();
  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  // A new, empty database; false on failure.
  bool CreateDatabase(const std::string& name, std::string& err);
  std::string Url(const std::string& db = "postgres") const;

 private:
  int Run(const std::string& cmd) const;
  std::string bin_, dir_;
  int port_ = 0;
  bool as_postgres_ = false;
};

}  // namespace lb
