// HTTP on libcurl's multi interface, run on a worker thread that waits in
// curl_multi_poll, so a download moves as fast as the network allows and not
// at the frame rate. The game thread only hands requests over and, once per
// frame in Net::Pump(), takes finished results and progress; it never waits.
//
// A request is a move-only handle; destroying it cancels the transfer. Every
// request ends done: successful, an HTTP error (status >= 400) or a network
// error (timeouts, refused connections, bodies cut short, size cap, cancel).
// A failed request never hands out a partial body, and GetFile only puts a
// file under its path once the whole body has arrived ("<path>.part" until
// then, removed on any failure).
//
// TLS peers are always verified. Redirects are followed to http and https
// only; file:// works for direct requests.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ve {

class Log;
class Net;

struct NetSettings {
  long connect_timeout_ms = 10'000;
  // A transfer slower than this many bytes per second for this long is
  // dropped: it catches servers that stall after the headers.
  long low_speed_limit_bytes = 32;
  long low_speed_time_sec = 20;
  long total_timeout_ms = 0;  // 0: none (long downloads are fine while they move)
  int64_t max_body_bytes = 64ll << 20;
  long max_redirects = 5;
  std::string user_agent = "Vellora/1.0";
  // Sync a finished download to disk before it takes its real name, so a
  // power cut cannot leave a short file there. The network thread does it:
  // the request is done once the file is in place, and no frame waits for
  // the disk.
  bool sync_files = true;
};

namespace detail {
struct Transfer;
class Worker;
// What a request hands out once it succeeds.
enum TransferKind : int { kText, kBytes, kFile };
}

class HttpRequest {
 public:
  // An empty handle is done with a network error, so awaiting it never hangs.
  HttpRequest() = default;
  HttpRequest(HttpRequest&&) noexcept;
  HttpRequest& operator=(HttpRequest&&) noexcept;  // cancels the request it held
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;
  ~HttpRequest();  // cancels a request still running

  bool IsDone() const;
  bool Succeeded() const;  // done without an error of either kind
  // 0..1 from Content-Length while it runs (0 when the length is unknown);
  // 1 once successful.
  float Progress() const;
  bool IsNetworkError() const;
  bool IsHttpError() const;
  bool IsCancelled() const;
  long Status() const;  // HTTP status; 0 before a response and for file://
  const std::string& Text() const;             // GetText only, after success
  const std::vector<uint8_t>& Bytes() const;   // GetBytes only, after success
  // Moves the body out (GetBytes, after success) so a big download is handed
  // on without a copy; Bytes() is empty afterwards.
  std::vector<uint8_t> TakeBytes();
  std::string Error() const;                   // empty unless it failed
  const std::string& Url() const;
  int64_t BytesReceived() const;
  void Cancel();

 private:
  friend class Net;
  explicit HttpRequest(std::shared_ptr<detail::Transfer> t) : t_(std::move(t)) {}
  std::shared_ptr<detail::Transfer> t_;
};

class Net {
 public:
  explicit Net(NetSettings settings = {}, Log* log = nullptr);
  ~Net();  // cancels every transfer still running (waits for a file sync in progress)
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  // Used by requests started afterwards.
  void SetSettings(const NetSettings& s) { settings_ = s; }
  const NetSettings& settings() const { return settings_; }

  HttpRequest GetText(const std::string& url);
  HttpRequest GetBytes(const std::string& url);
  HttpRequest GetFile(const std::string& url, const std::string& path);
  // A form post (application/x-www-form-urlencoded) whose answer is text.
  HttpRequest PostForm(const std::string& url, const std::string& body);

  // Once per frame: takes finished requests and progress. Never waits and,
  // with nothing finishing, never allocates.
  void Pump();
  // Requests not yet done (running, or being put in place on disk).
  size_t ActiveCount() const { return active_.size(); }

 private:
  friend class HttpRequest;
  friend struct NetCallbacks;  // the browser's fetch callbacks (http_web.cpp)
  HttpRequest Start(int kind, const std::string& url, const std::string& path, const std::string* body = nullptr);
  std::shared_ptr<detail::Transfer> FreeSlot();
  void Abort(detail::Transfer& t, const std::string& why, bool cancelled);
  void Collect();
  void Error(std::string_view msg);

  NetSettings settings_;
  Log* log_;
  std::vector<std::shared_ptr<detail::Transfer>> active_;
  std::vector<std::shared_ptr<detail::Transfer>> collected_;  // reused each frame
  std::string error_line_;  // a failed request's log line, built in storage kept from the start
  // Transfers kept for reuse, with their strings' storage: starting a
  // request allocates nothing once a free one is there.
  static constexpr size_t kSlots = 32;
  static constexpr size_t kSlotsAtStart = 8;
  static constexpr size_t kUrlRoom = 256;
  static constexpr size_t kBodyRoom = 512;  // a post's form
  std::vector<std::shared_ptr<detail::Transfer>> slots_;
  std::unique_ptr<detail::Worker> worker_;
};

}  // namespace ve
