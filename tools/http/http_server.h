// vhttp: the HTTP/1.1 server the project's tools serve with (the content
// server, and any service after it). Boost.Beast parses the requests; Asio
// runs the sockets, the deadlines and the connection limit on a few event
// threads, so a client that holds a connection without finishing its
// request costs a descriptor, never a thread. A complete request goes to a
// handler on a worker thread, which may take its time: the pool grows while
// requests wait and shrinks back when they stop.
//
//   vhttp::HttpServer server(limits, [](vhttp::Exchange& ex) {
//     ex.respond(200, {{"Content-Type", "text/plain"}}, "ok");
//   });
//   int port = server.bind("127.0.0.1", 0, err);
//   server.run();  // until stop()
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

namespace vhttp {

using Clock = std::chrono::steady_clock;

struct Limits {
  int maxConnections = 4096;   // also bounded by the descriptors the process may open
  int headTimeoutMs = 10000;   // the whole request line and headers, from their first byte
  int idleTimeoutMs = 5000;    // waiting for a request on an open connection
  int writeStallMs = 10000;    // a client that takes nothing for this long is dropped
  int stalledAfterMs = 1000;   // a blocked writer this old may be dropped for a new client
  size_t maxHead = 16384;      // request line and headers together
  size_t maxTarget = 8192;
  size_t maxHeaders = 100;
  // Request bodies up to this size, announced by Content-Length, are read
  // into Request::body (413 above it, 411 for a chunked one), within the
  // head's deadline. 0: no body is read (the connection is drained after
  // the answer instead).
  size_t maxBody = 0;
  int maxRequestsPerConnection = 1000;
  int eventThreads = 0;        // 0: a few, by the number of cores
  int idleWorkers = 0;         // workers kept when nothing waits; 0: by the number of cores
  int maxWorkers = 0;          // 0: one per connection at most
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method, target, path, query, version;  // path percent-decoded, query raw
  Headers headers;     // names in lower case
  std::string remote;  // peer address as text
  bool keepAlive = false;
  bool hasBody = false;  // a body follows that this server does not read
  std::string body;      // the body read, with Limits::maxBody

  const std::string* header(std::string_view lowerName) const;
  // Query parameters, decoded ('+' is a space).
  size_t paramCount(std::string_view name) const;
  std::string param(std::string_view name, size_t i = 0) const;
  bool hasParam(std::string_view name) const { return paramCount(name) > 0; }

 private:
  friend class HttpServer;
  friend struct Conn;
  std::vector<std::pair<std::string, std::string>> params_;
};

struct Conn;
class HttpServer;

// One answer on one connection, written from a worker thread.
class Exchange {
 public:
  const Request& req() const { return req_; }
  bool isHead() const { return req_.method == "HEAD"; }

  // A whole answer with a small body.
  void respond(int status, const Headers& h, const std::string& body);
  // Starts a streamed answer; Content-Length (not on a 304), Connection and
  // Date are added.
  void begin(int status, const Headers& h, uint64_t contentLength);
  // Body bytes (nothing goes out for HEAD). False: the client is gone or
  // stopped reading, or the server is stopping.
  bool write(const char* data, size_t n);
  // Closes the connection after what was sent, whatever was announced.
  void abort() { close_ = true; }
  // The same, for a deliberately short body; wasCut() says so.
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

struct Stats {
  int connections = 0;  // open now
  int workers = 0;      // worker threads alive now
  int busyWorkers = 0;
};

class HttpServer {
 public:
  using Handler = std::function<void(Exchange&)>;
  HttpServer(Limits limits, Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens; returns the port, or -1 with the reason in `err`.
  int bind(const std::string& host, int port, std::string& err);
  // Serves until stop(); returns after every thread has finished.
  void run();
  // Thread-safe; run() returns soon after.
  void stop();
  bool stopping() const { return stop_.load(); }
  Stats stats() const;
  const Limits& limits() const { return lim_; }

  // Called for answers the server gives by itself (bad or oversized heads).
  std::function<void(const std::string& method, const std::string& target, int status)> onRefused;

  struct Impl;  // the event loop, defined beside the server

 private:
  friend class Exchange;
  friend struct Conn;
  struct Job {
    std::shared_ptr<Conn> conn;
    Request req;
    Clock::time_point queued;
  };

  void submit(std::shared_ptr<Conn> c, Request r);
  void workerLoop();
  void growWorkers();  // called now and then by the event threads
  void finished(const std::shared_ptr<Conn>& c, int mode);

  Limits lim_;
  Handler handler_;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> stop_{false};

  mutable std::mutex mu_;  // guards the workers and jobs below
  std::condition_variable work_, sleep_, gone_;
  std::deque<Job> jobs_;
  int workers_ = 0, idle_ = 0;
  std::vector<std::thread> threads_;          // every worker ever started and not yet joined
  std::vector<std::thread::id> exited_;       // workers that have left their loop
};

}  // namespace vhttp
