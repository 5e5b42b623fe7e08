#include "engine/net/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/core/log.h"

namespace ve {

using detail::kBytes;
using detail::kFile;
using detail::kText;

// Who may touch "<path>.part" by its name. A cancel on the game thread
// removes an open part file itself (the caller sees it gone at once); from
// the moment the network thread starts placing or dropping it, only that
// thread does. Guarded by Transfer::file_mu.
enum PartState { kPartNone, kPartOpen, kPartWorker, kPartGone };

namespace detail {
struct Transfer {
  // Fixed before the hand-over to the network thread.
  int kind = kText;
  std::string url;
  std::string path, part_path;
  std::string body;  // a post's form, when post
  bool post = false;
  NetSettings settings;
  int64_t cap = -1;

  // Game thread only.
  Net* net = nullptr;  // null once done or when the Net is gone
  bool done = false;
  bool network_error = false;
  bool http_error = false;
  bool cancelled = false;
  long status = 0;
  std::string error;
  int64_t received = 0;  // snapshots taken once a frame
  int64_t total = -1;

  // Network thread only, until it posts the transfer as finished; the game
  // thread reads them after taking it.
  CURL* easy = nullptr;
  int fd = -1;
  std::string text;
  std::vector<uint8_t> bytes;
  int64_t w_received = 0;
  bool started_body = false;
  bool cap_exceeded = false;
  bool write_failed = false;
  bool running = false;
  long r_status = 0;
  bool r_network_error = false;
  bool r_http_error = false;
  std::string r_error;
  char errbuf[CURL_ERROR_SIZE] = {};

  // Shared.
  std::atomic<int64_t> a_received{0};
  std::atomic<int64_t> a_total{-1};
  // Commands for this transfer the network thread has not finished with; a
  // slot is reused only at zero (and when no request holds it).
  std::atomic<int> worker_refs{0};
  std::mutex file_mu;
  bool cancel_requested = false;  // under file_mu
  int part_state = kPartNone;     // under file_mu

  // Back to a fresh request, keeping the strings' storage. A big body left
  // in it (a request dropped without taking it) is let go.
  void Reset() {
    constexpr size_t kKeepBody = 64 << 10;
    kind = kText;
    url.clear();
    path.clear();
    part_path.clear();
    body.clear();
    post = false;
    cap = -1;
    net = nullptr;
    done = network_error = http_error = cancelled = false;
    status = 0;
    error.clear();
    received = 0;
    total = -1;
    easy = nullptr;
    fd = -1;
    if (text.capacity() > kKeepBody) std::string().swap(text);
    text.clear();
    if (bytes.capacity() > kKeepBody) std::vector<uint8_t>().swap(bytes);
    bytes.clear();
    w_received = 0;
    started_body = cap_exceeded = write_failed = running = false;
    r_status = 0;
    r_network_error = r_http_error = false;
    r_error.clear();
    errbuf[0] = 0;
    a_received.store(0, std::memory_order_relaxed);
    a_total.store(-1, std::memory_order_relaxed);
    cancel_requested = false;
    part_state = kPartNone;
  }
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
    t->a_total.store(cl, std::memory_order_relaxed);
    // One allocation for the whole body when its size is known (and allowed).
    if (cl > 0 && (t->cap < 0 || cl <= t->cap)) {
      if (t->kind == kText) t->text.reserve(static_cast<size_t>(cl));
      if (t->kind == kBytes) t->bytes.reserve(static_cast<size_t>(cl));
    }
  }
  if (t->cap >= 0 && t->w_received + static_cast<int64_t>(len) > t->cap) {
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
  t->w_received += static_cast<int64_t>(len);
  t->a_received.store(t->w_received, std::memory_order_relaxed);
  return len;
}

void CloseFd(Transfer& t) {
  if (t.fd >= 0) {
    ::close(t.fd);
    t.fd = -1;
  }
}

void ClearBody(Transfer& t) {
  std::string().swap(t.text);
  std::vector<uint8_t>().swap(t.bytes);
}

// Network thread: closes the part file and removes it, unless a cancel on
// the game thread already did.
void DropPart(Transfer& t) {
  CloseFd(t);
  std::lock_guard<std::mutex> lock(t.file_mu);
  if (t.part_state == kPartOpen || t.part_state == kPartWorker) ::unlink(t.part_path.c_str());
  t.part_state = kPartGone;
}

// Network thread: syncs the whole part file and gives it its real name, or
// drops it when a cancel came first. Returns the error, empty on success.
std::string PlaceFile(Transfer& t) {
  {
    std::lock_guard<std::mutex> lock(t.file_mu);
    if (t.cancel_requested) {
      // The cancel removed the part already.
      CloseFd(t);
      return "cancelled";
    }
    t.part_state = kPartWorker;
  }
  const bool sync = t.settings.sync_files;
  bool ok = !sync || ::fsync(t.fd) == 0;
  ok = ::close(t.fd) == 0 && ok;
  t.fd = -1;
  std::lock_guard<std::mutex> lock(t.file_mu);
  t.part_state = kPartGone;
  if (ok && t.cancel_requested) {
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

// ------------------------------------------------------------ net thread

namespace detail {
// Requests in flight a game has at once, with room; the queues grow past it.
constexpr size_t kQueued = 32;

class Worker {
 public:
  Worker() : multi_(curl_multi_init()) {
    pending_.reserve(kQueued);
    finished_.reserve(kQueued);
    running_.reserve(kQueued);
  }
  ~Worker() {
    Stop();
    if (multi_) curl_multi_cleanup(multi_);
  }
  bool ok() const { return multi_ != nullptr; }

  // Stops the transfers still running and ends the thread; what finished
  // stays to be taken.
  void Stop() {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
      }
      curl_multi_wakeup(multi_);
      thread_.join();
    }
  }

  void Add(std::shared_ptr<Transfer> t) { Send(std::move(t), true); }
  void Drop(std::shared_ptr<Transfer> t) { Send(std::move(t), false); }

  // Game thread: swaps the finished transfers into `out` (empty on entry).
  void TakeFinished(std::vector<std::shared_ptr<Transfer>>& out) {
    if (!has_finished_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(m_);
    out.swap(finished_);
    has_finished_.store(false, std::memory_order_relaxed);
  }

 private:
  struct Cmd {
    std::shared_ptr<Transfer> t;
    bool add;
  };

  void Send(std::shared_ptr<Transfer> t, bool add) {
    t->worker_refs.fetch_add(1, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> lock(m_);
      pending_.push_back({std::move(t), add});
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    curl_multi_wakeup(multi_);
  }

  // The network thread is done with the transfer's add command.
  static void Release(Transfer& t) { t.worker_refs.fetch_sub(1, std::memory_order_release); }

  void Post(std::shared_ptr<Transfer> t) {
    Release(*t);
    std::lock_guard<std::mutex> lock(m_);
    finished_.push_back(std::move(t));
    has_finished_.store(true, std::memory_order_release);
  }

  void Fail(std::shared_ptr<Transfer> t, std::string why) {
    t->r_network_error = true;
    t->r_error = std::move(why);
    Post(std::move(t));
  }

  void Run() {
    std::vector<Cmd> cmds;
    cmds.reserve(kQueued);  // takes turns with pending_
    for (;;) {
      bool stop = false;
      {
        std::lock_guard<std::mutex> lock(m_);
        cmds.swap(pending_);
        stop = stop_;
      }
      for (auto& c : cmds) {
        if (c.add)
          Begin(std::move(c.t), stop);
        else
          End(*c.t);
      }
      cmds.clear();
      if (stop) {
        while (!running_.empty()) {
          std::shared_ptr<Transfer> t = running_.back();
          Detach(*t);
          DropPart(*t);
          ClearBody(*t);
          Fail(std::move(t), "network shut down");
        }
        return;
      }
      if (!running_.empty()) {
        int still = 0;
        curl_multi_perform(multi_, &still);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
          if (msg->msg != CURLMSG_DONE) continue;
          Transfer* t = nullptr;
          curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
          // Read the result before Finish: it frees the message's handle.
          const int result = msg->data.result;
          if (t) Finish(*t, result);
        }
      }
      // libcurl shortens the wait to its own timers; requests and cancels
      // from the game thread wake it.
      curl_multi_poll(multi_, nullptr, 0, running_.empty() ? 60'000 : 1'000, nullptr);
    }
  }

  void Begin(std::shared_ptr<Transfer> t, bool stop) {
    std::string why;
    {
      std::lock_guard<std::mutex> lock(t->file_mu);
      if (t->cancel_requested) {  // done on the game thread already
        Release(*t);
        return;
      }
      if (stop) {
        why = "network shut down";
      } else if (t->kind == kFile) {
        std::error_code ec;
        const auto parent = std::filesystem::path(t->path).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        t->fd = ::open(t->part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (t->fd < 0)
          why = "cannot write " + t->part_path;
        else
          t->part_state = kPartOpen;
      }
    }
    // Posted outside the lock: once posted, the game thread may free it.
    if (!why.empty()) return Fail(std::move(t), std::move(why));
    const NetSettings& s = t->settings;
    CURL* e = curl_easy_init();
    if (!e) {
      DropPart(*t);
      return Fail(std::move(t), "cannot start the transfer");
    }
    t->easy = e;
    curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, s.max_redirects);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, s.connect_timeout_ms);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, s.low_speed_limit_bytes);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, s.low_speed_time_sec);
    if (s.total_timeout_ms > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, s.total_timeout_ms);
    if (t->cap >= 0) curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->cap));
    curl_easy_setopt(e, CURLOPT_USERAGENT, s.user_agent.c_str());
    if (t->post) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(t->body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.c_str());
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
      curl_easy_cleanup(e);
      t->easy = nullptr;
      DropPart(*t);
      return Fail(std::move(t), "cannot start the transfer");
    }
    t->running = true;
    running_.push_back(std::move(t));
  }

  // A cancel from the game thread: it already reported the request done.
  void End(Transfer& t) {
    if (t.running) {  // else finished (or never started) before the cancel came
      std::shared_ptr<Transfer> hold = Detach(t);
      DropPart(t);
      ClearBody(t);
      Release(t);  // the add command's: it ends here, never posted
    }
    Release(t);
  }

  std::shared_ptr<Transfer> Detach(Transfer& t) {
    if (t.easy) {
      curl_multi_remove_handle(multi_, t.easy);
      curl_easy_cleanup(t.easy);
      t.easy = nullptr;
    }
    t.running = false;
    std::shared_ptr<Transfer> hold;
    auto it = std::find_if(running_.begin(), running_.end(), [&](const auto& p) { return p.get() == &t; });
    if (it != running_.end()) {
      hold = std::move(*it);
      *it = std::move(running_.back());
      running_.pop_back();
    }
    return hold;
  }

  void Finish(Transfer& t, int result) {
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.r_status);
    const bool http_like = t.r_status != 0;  // file:// has no status
    std::shared_ptr<Transfer> hold = Detach(t);

    if (result != CURLE_OK) {
      t.r_network_error = true;
      if (t.cap_exceeded || result == CURLE_FILESIZE_EXCEEDED)
        t.r_error = "response larger than " + std::to_string(t.cap) + " bytes";
      else if (t.write_failed)
        t.r_error = "cannot write " + t.part_path;
      else if (result == CURLE_OPERATION_TIMEDOUT)
        t.r_error = std::string("timed out: ") + (t.errbuf[0] ? t.errbuf : "no data");
      else
        t.r_error = t.errbuf[0] ? t.errbuf : curl_easy_strerror(static_cast<CURLcode>(result));
    } else if (t.r_status >= 400) {
      t.r_http_error = true;
      t.r_error = "HTTP " + std::to_string(t.r_status);
    } else if (http_like && (t.r_status < 200 || t.r_status > 299)) {
      t.r_network_error = true;  // a final 1xx/3xx is not the resource
      t.r_error = "unexpected HTTP status " + std::to_string(t.r_status);
    }
    const bool failed = t.r_network_error || t.r_http_error;
    if (failed) {
      if (t.kind == kFile) DropPart(t);
      ClearBody(t);
    } else if (t.kind == kFile) {
      std::string err = PlaceFile(t);
      if (!err.empty()) {
        t.r_network_error = true;
        t.r_error = std::move(err);
      }
    }
    Post(std::move(hold));
  }

  CURLM* multi_;
  std::thread thread_;
  std::mutex m_;
  std::vector<Cmd> pending_;                       // under m_
  std::vector<std::shared_ptr<Transfer>> finished_;  // under m_
  std::atomic<bool> has_finished_{false};
  bool stop_ = false;  // under m_
  std::vector<std::shared_ptr<Transfer>> running_;  // network thread only
};
}  // namespace detail

// ---------------------------------------------------------------- request

#include "engine/net/http_request.inc"

// -------------------------------------------------------------------- net

Net::Net(NetSettings settings, Log* log) : settings_(std::move(settings)), log_(log) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  worker_ = std::make_unique<detail::Worker>();
  if (!worker_->ok()) Error("net: cannot start libcurl");
  active_.reserve(detail::kQueued);
  collected_.reserve(detail::kQueued);
  error_line_.reserve(2 * kUrlRoom + 16);
  slots_.reserve(kSlots);
  for (size_t i = 0; i < kSlotsAtStart; ++i) {
    auto t = std::make_shared<Transfer>();
    t->url.reserve(kUrlRoom);
    t->path.reserve(kUrlRoom);
    t->part_path.reserve(kUrlRoom + 5);
    t->error.reserve(kUrlRoom);
    t->body.reserve(kBodyRoom);
    slots_.push_back(std::move(t));
  }
}

// A slot nobody holds: no request, no pending command on the network thread.
std::shared_ptr<Transfer> Net::FreeSlot() {
  for (auto& s : slots_)
    if (s.use_count() == 1 && s->worker_refs.load(std::memory_order_acquire) == 0) {
      s->Reset();
      return s;
    }
  auto t = std::make_shared<Transfer>();
  if (slots_.size() < kSlots) slots_.push_back(t);
  return t;
}

Net::~Net() {
  // The network thread stops the transfers still running; whole downloads
  // being placed still get their names.
  worker_->Stop();
  Collect();
  for (auto& t : active_) {
    t->network_error = true;
    t->error = "network shut down";
    t->net = nullptr;
    t->done = true;
  }
  active_.clear();
}

HttpRequest Net::Start(int kind, const std::string& url, const std::string& path, const std::string* body) {
  std::shared_ptr<Transfer> t = FreeSlot();
  t->kind = kind;
  t->url.assign(url);
  if (body) {
    t->post = true;
    t->body.assign(*body);
  }
  t->settings = settings_;
  t->cap = settings_.max_body_bytes;
  auto fail_now = [&](const std::string& why) {
    t->done = true;
    t->network_error = true;
    t->error = why;
    Error("net: " + url + ": " + why);
    return HttpRequest(t);
  };
  if (!worker_->ok()) return fail_now("network unavailable");
  if (url.empty()) return fail_now("empty address");
  if (kind == kFile) {
    if (path.empty()) return fail_now("no file path");
    for (const auto& a : active_)
      if (a->kind == kFile && a->path == path) return fail_now("already downloading to " + path);
    t->path.assign(path);
    t->part_path.assign(path).append(".part");
  }
  t->net = this;
  active_.push_back(t);
  worker_->Add(t);
  return HttpRequest(t);
}

void Net::Pump() {
  if (active_.empty()) return;
  Collect();
  for (auto& t : active_) {
    t->received = t->a_received.load(std::memory_order_relaxed);
    t->total = t->a_total.load(std::memory_order_relaxed);
  }
}

void Net::Collect() {
  worker_->TakeFinished(collected_);
  for (auto& p : collected_) {
    Transfer& t = *p;
    auto it = std::find(active_.begin(), active_.end(), p);
    if (it != active_.end()) {
      *it = std::move(active_.back());
      active_.pop_back();
    }
    if (t.done) continue;  // cancelled while it finished
    t.status = t.r_status;
    t.network_error = t.r_network_error;
    t.http_error = t.r_http_error;
    t.error.assign(t.r_error);  // into the slot's own storage
    t.received = t.a_received.load(std::memory_order_relaxed);
    t.total = t.a_total.load(std::memory_order_relaxed);
    if (t.network_error || t.http_error) {
      error_line_.assign("net: ").append(t.url).append(": ").append(t.error);
      Error(error_line_);
    }
    t.net = nullptr;
    t.done = true;
  }
  collected_.clear();
}

void Net::Abort(Transfer& t, const std::string& why, bool cancelled) {
  std::shared_ptr<Transfer> hold;
  auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& p) { return p.get() == &t; });
  if (it != active_.end()) {
    hold = std::move(*it);
    *it = std::move(active_.back());
    active_.pop_back();
  }
  {
    // The caller sees the part file gone at once; the network thread only
    // closes it.
    std::lock_guard<std::mutex> lock(t.file_mu);
    t.cancel_requested = true;
    if (t.part_state == kPartOpen) {
      ::unlink(t.part_path.c_str());
      t.part_state = kPartGone;
    }
  }
  t.network_error = true;
  t.cancelled = cancelled;
  t.error = why;
  t.net = nullptr;
  t.done = true;
  if (hold) worker_->Drop(std::move(hold));
}

}  // namespace ve
