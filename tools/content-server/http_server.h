// A small HTTP/1.1 server for the content server: one thread reads every
// request head with deadlines and size caps, and complete requests go to
// worker threads. A client that holds a connection without finishing its
// request costs a file descriptor, never a worker, and is the first to be
// dropped when the connection limit is reached.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace cs {

using Clock = std::chrono::steady_clock;

struct Limits {
  int maxConnections = 256;
  int headTimeoutMs = 10000;   // the whole request line and headers, from their first byte
  int idleTimeoutMs = 5000;    // waiting for a request on an open connection
  int writeStallMs = 10000;    // a client that takes nothing for this long is dropped
  int stalledAfterMs = 1000;   // a blocked writer this old may be dropped for a new client
  size_t maxHead = 16384;      // request line and headers together
  size_t maxTarget = 8192;
  size_t maxHeaders = 100;
  int maxRequestsPerConnection = 1000;
};

struct Request {
  std::string method, target, path, query, version;  // path percent-decoded, query raw
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string remote;  // peer address as text
  bool keepAlive = false;
  bool hasBody = false;  // a body follows that this server does not read

  const std::string* header(std::string_view lowerName) const;
  // Query parameters, decoded ('+' is a space).
  size_t paramCount(std::string_view name) const;
  std::string param(std::string_view name, size_t i = 0) const;
  bool hasParam(std::string_view name) const { return paramCount(name) > 0; }

 private:
  friend class HttpServer;
  std::vector<std::pair<std::string, std::string>> params_;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Conn;
class HttpServer;

// One answer on one connection, written from a worker thread.
class Exchange {
 public:
  const Request& req() const { return req_; }
  bool isHead() const { return req_.method == "HEAD"; }

  // A whole answer with a small body.
  void respond(int status, const Headers& h, const std::string& body);
  // Starts a streamed answer; Content-Length, Connection and Date are added.
  void begin(int status, const Headers& h, uint64_t contentLength);
  // Body bytes (nothing goes out for HEAD). False: the client is gone or
  // stopped reading, or the server is stopping.
  bool write(const char* data, size_t n);
  // Closes the connection after what was sent, whatever was announced.
  void abort() { close_ = true; }
  // The same, for the cut-short fault; the log says so.
  void markCut() { cut_ = close_ = true; }
  bool wasCut() const { return cut_; }
  // Waits, waking early when the server stops (then false).
  bool sleepUntil(Clock::time_point t);

  int status() const { return status_; }
  uint64_t bodyBytes() const { return sent_; }

 private:
  friend class HttpServer;
  Exchange(HttpServer& s, Conn& c, Request r) : srv_(s), conn_(c), req_(std::move(r)) {}
  bool sendAll(const char* p, size_t n);
  bool flushHead();

  HttpServer& srv_;
  Conn& conn_;
  Request req_;
  std::string head_;  // status line and headers not yet sent
  int status_ = 0;
  uint64_t announced_ = 0, sent_ = 0;
  bool begun_ = false, failed_ = false, close_ = false, cut_ = false;
};

class HttpServer {
 public:
  using Handler = std::function<void(Exchange&)>;
  HttpServer(Limits limits, Handler handler);
  ~HttpServer();

  // Binds and listens; returns the port, or -1 with the reason in `err`.
  int bind(const std::string& host, int port, std::string& err);
  // Serves until stop(); returns after every worker has finished.
  void run();
  // Thread-safe; run() returns soon after.
  void stop();
  bool stopping() const { return stop_.load(); }

  // Called for answers the server gives by itself (bad or oversized heads).
  std::function<void(const std::string& method, const std::string& target, int status)> onRefused;

 private:
  friend class Exchange;
  struct Job {
    std::shared_ptr<Conn> conn;
    Request req;
  };

  void acceptAll(Clock::time_point now);
  enum class Room { Freed, Pending, None };
  Room makeRoom();
  void readFrom(const std::shared_ptr<Conn>& c, Clock::time_point now);
  void tryParse(const std::shared_ptr<Conn>& c, Clock::time_point now);
  void refuse(const std::shared_ptr<Conn>& c, const std::string& method, const std::string& target, int status);
  void closeConn(const std::shared_ptr<Conn>& c);
  void drain(const std::shared_ptr<Conn>& c, Clock::time_point now);
  void takeReturned(Clock::time_point now);
  void submit(Job job);
  void workerLoop();
  void wake();

  Limits lim_;
  Handler handler_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  Clock::time_point acceptPausedUntil_{};
  std::atomic<bool> stop_{false};
  std::vector<std::shared_ptr<Conn>> conns_;  // loop thread only

  std::mutex mu_;  // guards everything below
  std::condition_variable work_, sleep_;
  std::deque<Job> jobs_;
  enum class Back { Close, Keep, Drain };
  std::vector<std::pair<std::shared_ptr<Conn>, Back>> returned_;  // handed back by the workers
  std::vector<std::thread> workers_;
  size_t idleWorkers_ = 0;
};

}  // namespace cs
