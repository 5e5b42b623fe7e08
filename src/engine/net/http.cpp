#include "engine/net/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/core/log.h"

namespace ve {

enum Kind { kText, kBytes, kFile };

namespace detail {
struct Transfer {
  Net* net = nullptr;  // null once finished or when the Net is gone
  CURL* easy = nullptr;
  int kind = kText;
  std::string url;
  std::string path, part_path;
  int fd = -1;
  std::string text;
  std::vector<uint8_t> bytes;
  int64_t cap = -1;
  int64_t received = 0;
  int64_t total = -1;
  long status = 0;
  bool started_body = false;
  bool done = false;
  bool network_error = false;
  bool http_error = false;
  bool cancelled = false;
  bool cap_exceeded = false;
  bool write_failed = false;
  std::string error;
  char errbuf[CURL_ERROR_SIZE] = {};
  // Hand-over to the worker that syncs and renames a finished file.
  bool finishing = false;
  bool sync = true;
  std::atomic<bool> cancel_requested{false};
  std::atomic<int> placed{0};  // set by the worker once place_error is final
  std::string place_error;
};
}  // namespace detail

using detail::Transfer;

namespace {

const std::string kEmptyText;
const std::vector<uint8_t> kEmptyBytes;

size_t OnWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (!t->started_body) {
    t->started_body = true;
    curl_off_t cl = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
    t->total = cl;
    // One allocation for the whole body when its size is known (and allowed).
    if (cl > 0 && (t->cap < 0 || cl <= t->cap)) {
      if (t->kind == kText) t->text.reserve(static_cast<size_t>(cl));
      if (t->kind == kBytes) t->bytes.reserve(static_cast<size_t>(cl));
    }
  }
  if (t->cap >= 0 && t->received + static_cast<int64_t>(len) > t->cap) {
    t->cap_exceeded = true;
    return 0;  // aborts the transfer
  }
  switch (t->kind) {
    case kText:
      t->text.append(data, len);
      break;
    case kBytes:
      t->bytes.insert(t->bytes.end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + len);
      break;
    case kFile: {
      size_t done = 0;
      while (done < len) {
        const ssize_t w = ::write(t->fd, data + done, len - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          t->write_failed = true;
          return 0;
        }
        done += static_cast<size_t>(w);
      }
      break;
    }
  }
  t->received += static_cast<int64_t>(len);
  return len;
}

void RemovePart(Transfer& t) {
  if (t.fd >= 0) {
    ::close(t.fd);
    t.fd = -1;
  }
  if (!t.part_path.empty()) ::unlink(t.part_path.c_str());
}

void ClearBody(Transfer& t) {
  std::string().swap(t.text);
  std::vector<uint8_t>().swap(t.bytes);
}

// Closes the part file and gives it its real name; on failure (or a cancel
// that arrived first) removes it. Returns the error, empty on success.
std::string PlaceFile(Transfer& t, bool sync) {
  bool ok = !sync || ::fsync(t.fd) == 0;
  ok = ::close(t.fd) == 0 && ok;
  t.fd = -1;
  if (ok && t.cancel_requested.load()) {
    ::unlink(t.part_path.c_str());
    return "cancelled";
  }
  if (ok && ::rename(t.part_path.c_str(), t.path.c_str()) == 0) {
    if (sync) {
      std::string dir = std::filesystem::path(t.path).parent_path().string();
      const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
      }
    }
    return {};
  }
  ::unlink(t.part_path.c_str());
  return "cannot write " + t.path;
}

}  // namespace

namespace detail {
class Finisher {
 public:
  ~Finisher() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  void Push(std::shared_ptr<Transfer> t) {
    {
      std::lock_guard<std::mutex> lock(m_);
      queue_.push_back(std::move(t));
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    cv_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stop requested and nothing left
      std::shared_ptr<Transfer> t = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      t->place_error = PlaceFile(*t, t->sync);
      t->placed.store(1, std::memory_order_release);
      t.reset();
      lock.lock();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Transfer>> queue_;
  std::thread thread_;
  bool stop_ = false;
};
}  // namespace detail

// ---------------------------------------------------------------- request

HttpRequest::HttpRequest(HttpRequest&& o) noexcept : t_(std::move(o.t_)) {}

HttpRequest& HttpRequest::operator=(HttpRequest&& o) noexcept {
  if (this != &o) {
    Cancel();
    t_ = std::move(o.t_);
  }
  return *this;
}

HttpRequest::~HttpRequest() { Cancel(); }

void HttpRequest::Cancel() {
  if (t_ && !t_->done && t_->net) t_->net->Abort(*t_, "cancelled", true);
}

bool HttpRequest::IsDone() const { return !t_ || t_->done; }
bool HttpRequest::Succeeded() const { return t_ && t_->done && !t_->network_error && !t_->http_error; }
bool HttpRequest::IsNetworkError() const { return !t_ || (t_->done && t_->network_error); }
bool HttpRequest::IsHttpError() const { return t_ && t_->done && t_->http_error; }
bool HttpRequest::IsCancelled() const { return t_ && t_->cancelled; }
long HttpRequest::Status() const { return t_ ? t_->status : 0; }
const std::string& HttpRequest::Text() const { return t_ ? t_->text : kEmptyText; }
const std::vector<uint8_t>& HttpRequest::Bytes() const { return t_ ? t_->bytes : kEmptyBytes; }
std::vector<uint8_t> HttpRequest::TakeBytes() {
  if (!Succeeded()) return {};
  return std::exchange(t_->bytes, {});
}
const std::string& HttpRequest::Url() const { return t_ ? t_->url : kEmptyText; }
int64_t HttpRequest::BytesReceived() const { return t_ ? t_->received : 0; }

std::string HttpRequest::Error() const {
  if (!t_) return "no request";
  return t_->error;
}

float HttpRequest::Progress() const {
  if (!t_) return 0.f;
  if (Succeeded()) return 1.f;
  if (t_->total <= 0) return 0.f;
  return static_cast<float>(std::min(1.0, static_cast<double>(t_->received) / static_cast<double>(t_->total)));
}

// -------------------------------------------------------------------- net

Net::Net(NetSettings settings, Log* log) : settings_(std::move(settings)), log_(log) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi_ = curl_multi_init();
  if (!multi_) Error("net: cannot start libcurl");
}

Net::~Net() {
  while (!active_.empty()) Abort(*active_.back(), "network shut down", false);
  // Whole downloads being synced still get their names.
  finisher_.reset();
  CollectFinished();
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// Failed requests are expected (players go offline); the caller shows the
// alert, the log only keeps a trace.
void Net::Error(const std::string& msg) {
  if (log_) {
    log_->Warn(msg);
  } else {
    std::fprintf(stderr, "[warn] %s\n", msg.c_str());
  }
}

HttpRequest Net::GetText(const std::string& url) { return Start(kText, url, ""); }
HttpRequest Net::GetBytes(const std::string& url) { return Start(kBytes, url, ""); }
HttpRequest Net::GetFile(const std::string& url, const std::string& path) { return Start(kFile, url, path); }

HttpRequest Net::Start(int kind, const std::string& url, const std::string& path) {
  auto t = std::make_shared<Transfer>();
  t->kind = kind;
  t->url = url;
  t->cap = settings_.max_body_bytes;
  auto fail_now = [&](const std::string& why) {
    t->done = true;
    t->network_error = true;
    t->error = why;
    Error("net: " + url + ": " + why);
    return HttpRequest(t);
  };
  if (!multi_) return fail_now("network unavailable");
  if (url.empty()) return fail_now("empty address");

  if (kind == kFile) {
    if (path.empty()) return fail_now("no file path");
    for (const auto* list : {&active_, &finishing_})
      for (const auto& a : *list)
        if (a->kind == kFile && a->path == path) return fail_now("already downloading to " + path);
    t->path = path;
    t->part_path = path + ".part";
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    t->fd = ::open(t->part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (t->fd < 0) {
      t->part_path.clear();  // not ours to delete
      return fail_now("cannot write " + path + ".part");
    }
  }

  CURL* e = curl_easy_init();
  if (!e) {
    RemovePart(*t);
    return fail_now("cannot start the transfer");
  }
  t->easy = e;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, settings_.max_redirects);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, settings_.connect_timeout_ms);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, settings_.low_speed_limit_bytes);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, settings_.low_speed_time_sec);
  if (settings_.total_timeout_ms > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, settings_.total_timeout_ms);
  if (t->cap >= 0) curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->cap));
  curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());

  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) {
    curl_easy_cleanup(e);
    t->easy = nullptr;
    RemovePart(*t);
    return fail_now("cannot start the transfer");
  }
  t->net = this;
  active_.push_back(t);
  return HttpRequest(t);
}

void Net::Pump() {
  if (!finishing_.empty()) CollectFinished();
  if (active_.empty()) return;
  auto* m = static_cast<CURLM*>(multi_);
  int running = 0;
  curl_multi_perform(m, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    // Read the result before Finish: it frees the message's handle.
    const int result = msg->data.result;
    if (t) Finish(*t, result);
  }
}

void Net::Detach(Transfer& t) {
  if (t.easy) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
  }
  // The caller holds a reference, so erasing the list's one is safe.
  auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& p) { return p.get() == &t; });
  if (it != active_.end()) {
    *it = std::move(active_.back());
    active_.pop_back();
  }
}

void Net::Complete(Transfer& t) {
  t.net = nullptr;
  t.done = true;
}

void Net::Abort(Transfer& t, const std::string& why, bool cancelled) {
  auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& p) { return p.get() == &t; });
  std::shared_ptr<Transfer> hold = it != active_.end() ? *it : nullptr;
  if (t.finishing) {
    // The worker owns the file now; it drops the part instead of renaming it
    // unless the rename already happened (then the file is whole anyway).
    t.cancel_requested = true;
  } else {
    RemovePart(t);
  }
  ClearBody(t);
  t.network_error = true;
  t.cancelled = cancelled;
  t.error = why;
  Detach(t);
  Complete(t);
}

void Net::Finish(Transfer& t, int result) {
  std::shared_ptr<Transfer> hold;
  for (auto& p : active_)
    if (p.get() == &t) hold = p;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.status);
  const bool http_like = t.status != 0;  // file:// has no status

  if (result != CURLE_OK) {
    t.network_error = true;
    if (t.cap_exceeded || result == CURLE_FILESIZE_EXCEEDED)
      t.error = "response larger than " + std::to_string(t.cap) + " bytes";
    else if (t.write_failed)
      t.error = "cannot write " + t.part_path;
    else if (result == CURLE_OPERATION_TIMEDOUT)
      t.error = std::string("timed out: ") + (t.errbuf[0] ? t.errbuf : "no data");
    else
      t.error = t.errbuf[0] ? t.errbuf : curl_easy_strerror(static_cast<CURLcode>(result));
  } else if (t.status >= 400) {
    t.http_error = true;
    t.error = "HTTP " + std::to_string(t.status);
  } else if (http_like && (t.status < 200 || t.status > 299)) {
    t.network_error = true;  // a final 1xx/3xx is not the resource
    t.error = "unexpected HTTP status " + std::to_string(t.status);
  }
  const bool failed = t.network_error || t.http_error;
  if (failed) {
    RemovePart(t);
    ClearBody(t);
    Error("net: " + t.url + ": " + t.error);
  }
  Detach(t);

  if (!failed && t.kind == kFile) {
    // Closing and renaming can block on writeback (more so with the sync),
    // so the worker does it and the request is done once the file is placed.
    if (!finisher_) finisher_ = std::make_unique<detail::Finisher>();
    t.finishing = true;
    t.sync = settings_.sync_files;
    finishing_.push_back(hold);
    finisher_->Push(hold);
    return;
  }
  Complete(t);
}

void Net::CollectFinished() {
  for (size_t i = 0; i < finishing_.size();) {
    Transfer& t = *finishing_[i];
    if (t.placed.load(std::memory_order_acquire) == 0) {
      ++i;
      continue;
    }
    if (!t.done) {
      if (!t.place_error.empty()) {
        t.network_error = true;
        t.error = t.place_error;
        Error("net: " + t.url + ": " + t.error);
      }
      Complete(t);
    }
    finishing_[i] = std::move(finishing_.back());
    finishing_.pop_back();
  }
}

}  // namespace ve
