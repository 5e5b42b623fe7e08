// The one file between the leaderboard service and the project's HTTP
// server (vhttp, as the content server's): a request with its whole,
// size-capped body goes in, an answer comes out. Handlers may block (a
// report waits for its commit): vhttp runs them on workers, added while the
// ones there are busy.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lbhttp {

struct Request {
  std::string method;
  std::string path;    // without the query
  std::string query;   // raw, after '?'
  std::string body;
  std::string remote;  // peer address as text
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  const std::string* Header(std::string_view lower_name) const {
    for (const auto& [k, v] : headers)
      if (k == lower_name) return &v;
    return nullptr;
  }
};

struct Response {
  int status = 200;
  std::string type = "application/json";
  std::string body;
};

struct Limits {
  size_t max_body = 2048;       // larger bodies are answered 413 unread
  unsigned max_connections = 512;
  unsigned timeout_sec = 10;    // the whole request, from its first byte
};

using Handler = std::function<Response(const Request&)>;

class Server {
 public:
  Server(Handler handler, Limits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Binds host:port (0: a free one) and serves on threads of its own.
  // Returns the port, or -1 with the reason in err.
  int Listen(const std::string& host, int port, std::string& err);
  void Stop();
  const Limits& limits() const { return limits_; }
  Response handle(const Request& r) const { return handler_(r); }

  struct Impl;

 private:
  Handler handler_;
  Limits limits_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lbhttp
