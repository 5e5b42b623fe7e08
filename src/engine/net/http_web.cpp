// The browser form of the request interface: every transfer is the browser's
// own fetch (emscripten_fetch, XMLHttpRequest underneath). Its callbacks run
// from the page's event loop between frames; Pump only enforces the
// timeouts, so no frame ever waits on the network.
#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/core/log.h"
#include "engine/net/http.h"
#include "engine/store/web_sync.h"

namespace ve {

using detail::kBytes;
using detail::kFile;
using detail::kText;

namespace detail {
struct Transfer {
  Net* net = nullptr;  // null once finished or when the Net is gone
  emscripten_fetch_t* fetch = nullptr;
  int kind = kText;
  std::string url;
  std::string path;
  std::string body;  // a post's form
  std::string text;
  std::vector<uint8_t> bytes;
  int64_t cap = -1;
  int64_t received = 0;
  int64_t total = -1;
  long status = 0;
  double started_ms = 0;
  double last_progress_ms = 0;
  int64_t last_progress_bytes = 0;
  bool responded = false;
  bool done = false;
  bool network_error = false;
  bool http_error = false;
  bool cancelled = false;
  std::string error;
};
// The browser runs the transfers itself: no network thread here.
class Worker {};
}  // namespace detail

using detail::Transfer;

namespace {

const std::string kEmptyText;
const std::vector<uint8_t> kEmptyBytes;

// p is lower case; url is compared without case and must go on past it.
bool Starts(const std::string& url, const char* p) {
  const size_t n = std::strlen(p);
  if (url.size() <= n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
  return true;
}

bool HttpScheme(const std::string& url) { return Starts(url, "http://") || Starts(url, "https://"); }

// Writes "<path>.part", then renames it: a reader never sees half a file.
std::string PlaceFile(const std::string& path, const uint8_t* data, size_t n) {
  std::error_code ec;
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  const std::string part = path + ".part";
  FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return "cannot write " + part;
  bool ok = n == 0 || std::fwrite(data, 1, n, f) == n;
  ok = std::fclose(f) == 0 && ok;
  if (ok && std::rename(part.c_str(), path.c_str()) == 0) return {};
  std::remove(part.c_str());
  return "cannot write " + path;
}

}  // namespace

// ---------------------------------------------------------------- request

#include "engine/net/http_request.inc"

// -------------------------------------------------------------------- net

namespace {

Transfer* Of(emscripten_fetch_t* f) { return static_cast<Transfer*>(f->userData); }

// emscripten_fetch_close frees the fetch but leaves its XMLHttpRequest
// running, whose handlers would go on writing into the freed memory (and
// into whatever fetch is given that memory next). Silence and abort it first.
EM_JS(void, ve_web_fetch_abort, (unsigned id), {
  var xhr = typeof Fetch !== 'undefined' && Fetch.xhrs ? Fetch.xhrs[id - 1] : null;
  if (!xhr) return;
  xhr.onload = xhr.onerror = xhr.onprogress = xhr.ontimeout = xhr.onreadystatechange = null;
  if (xhr.readyState > 0 && xhr.readyState < 4) xhr.abort();
});

}  // namespace

// The callbacks are free functions with access through Net's friends: they
// find the transfer through userData and hand over to Finish.
struct NetCallbacks {
  static void Finish(Net& n, Transfer& t, int result);
  static void Detach(Net& n, Transfer& t);
  static void Complete(Transfer& t);

  static void OnSuccess(emscripten_fetch_t* f) {
    Transfer* t = Of(f);
    if (!t || !t->net) return;
    t->status = f->status;
    t->responded = true;
    const auto* data = reinterpret_cast<const uint8_t*>(f->data);
    const size_t n = static_cast<size_t>(f->numBytes);
    t->received = static_cast<int64_t>(n);
    if (t->cap >= 0 && static_cast<int64_t>(n) > t->cap) {
      Finish(*t->net, *t, 1);
      return;
    }
    if (t->status >= 200 && t->status <= 299) {
      if (t->kind == kText) t->text.assign(reinterpret_cast<const char*>(data), n);
      if (t->kind == kBytes) t->bytes.assign(data, data + n);
      if (t->kind == kFile) {
        const std::string err = PlaceFile(t->path, data, n);
        if (!err.empty()) {
          t->error = err;
          Finish(*t->net, *t, 2);
          return;
        }
        WebSync::Get().Request();  // the file lives in the saved folder
      }
    }
    Finish(*t->net, *t, 0);
  }
  static void OnError(emscripten_fetch_t* f) {
    Transfer* t = Of(f);
    if (!t || !t->net) return;  // cancelled: already finished
    t->status = f->status;
    Finish(*t->net, *t, 3);
  }
  static void OnProgress(emscripten_fetch_t* f) {
    Transfer* t = Of(f);
    if (!t || !t->net) return;
    if (f->status) t->responded = true;
    if (f->totalBytes > 0) t->total = static_cast<int64_t>(f->totalBytes);
    const int64_t got = static_cast<int64_t>(f->dataOffset + f->numBytes);
    if (got > t->received) t->received = got;
    if (t->cap >= 0 && (t->received > t->cap || t->total > t->cap)) Finish(*t->net, *t, 1);
  }
};

Net::Net(NetSettings settings, Log* log) : settings_(std::move(settings)), log_(log) {}

Net::~Net() {
  while (!active_.empty()) Abort(*active_.back(), "network shut down", false);
}

HttpRequest Net::Start(int kind, const std::string& url, const std::string& path, const std::string* body) {
  auto t = std::make_shared<Transfer>();
  t->kind = kind;
  t->url = url;
  if (body) t->body = *body;
  t->cap = settings_.max_body_bytes;
  auto fail_now = [&](const std::string& why) {
    t->done = true;
    t->network_error = true;
    t->error = why;
    Error("net: " + url + ": " + why);
    return HttpRequest(t);
  };
  if (url.empty()) return fail_now("empty address");
  const bool local = Starts(url, "file://");
  if (!local && !HttpScheme(url)) return fail_now("only http, https and file addresses are fetched");
  if (kind == kFile) {
    if (path.empty()) return fail_now("no file path");
    for (const auto& a : active_)
      if (a->kind == kFile && a->path == path) return fail_now("already downloading to " + path);
    t->path = path;
  }
  if (local && body) return fail_now("a file address takes no post");
  if (local) {
    // The game's own files (its downloads cache in the page's file system):
    // the browser cannot fetch them, and reading them is a copy in memory,
    // so the request is finished at once, with the same size cap.
    const std::string file = url.substr(7);
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return fail_now("cannot read " + file);
    std::vector<uint8_t> data;
    uint8_t chunk[16384];
    size_t got = 0;
    bool too_big = false;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
      if (t->cap >= 0 && static_cast<int64_t>(data.size() + got) > t->cap) {
        too_big = true;
        break;
      }
      data.insert(data.end(), chunk, chunk + got);
    }
    const bool read_ok = !std::ferror(f);
    std::fclose(f);
    if (too_big) return fail_now("response larger than " + std::to_string(t->cap) + " bytes");
    if (!read_ok) return fail_now("cannot read " + file);
    t->responded = true;
    t->received = t->total = static_cast<int64_t>(data.size());
    if (kind == kText) t->text.assign(data.begin(), data.end());
    if (kind == kBytes) t->bytes = std::move(data);
    if (kind == kFile) {
      const std::string err = PlaceFile(path, data.data(), data.size());
      if (!err.empty()) return fail_now(err);
    }
    t->done = true;
    return HttpRequest(t);
  }

  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  static const char* const kFormHeaders[] = {"Content-Type", "application/x-www-form-urlencoded", nullptr};
  if (body) {
    std::strcpy(attr.requestMethod, "POST");
    attr.requestHeaders = kFormHeaders;
    attr.requestData = t->body.data();
    attr.requestDataSize = t->body.size();
  } else {
    std::strcpy(attr.requestMethod, "GET");
  }
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.onsuccess = &NetCallbacks::OnSuccess;
  attr.onerror = &NetCallbacks::OnError;
  attr.onprogress = &NetCallbacks::OnProgress;
  attr.userData = t.get();
  if (settings_.total_timeout_ms > 0) attr.timeoutMSecs = static_cast<unsigned long>(settings_.total_timeout_ms);
  t->started_ms = t->last_progress_ms = emscripten_get_now();
  t->net = this;
  active_.push_back(t);
  t->fetch = emscripten_fetch(&attr, url.c_str());
  if (!t->fetch && !t->done) {
    NetCallbacks::Detach(*this, *t);
    t->net = nullptr;
    return fail_now("cannot start the transfer");
  }
  return HttpRequest(t);
}

void Net::Pump() {
  if (active_.empty()) return;
  const double now = emscripten_get_now();
  // Copies: Abort changes the list.
  for (size_t i = 0; i < active_.size();) {
    std::shared_ptr<Transfer> t = active_[i];
    if (t->received != t->last_progress_bytes) {
      t->last_progress_bytes = t->received;
      t->last_progress_ms = now;
    }
    const double quiet_ms = now - t->last_progress_ms;
    if (!t->responded && settings_.connect_timeout_ms > 0 && now - t->started_ms > settings_.connect_timeout_ms) {
      Abort(*t, "timed out: no answer from the server", false);
      continue;
    }
    if (t->responded && settings_.low_speed_time_sec > 0 && quiet_ms > settings_.low_speed_time_sec * 1000.0) {
      Abort(*t, "timed out: the transfer stalled", false);
      continue;
    }
    if (settings_.total_timeout_ms > 0 && now - t->started_ms > settings_.total_timeout_ms + 1000.0) {
      Abort(*t, "timed out", false);
      continue;
    }
    ++i;
  }
}

void NetCallbacks::Detach(Net& n, Transfer& t) {
  if (t.fetch) {
    emscripten_fetch_t* f = t.fetch;
    t.fetch = nullptr;
    // Closing a fetch still running calls its error handler at once; the
    // cleared back pointer makes that a no-op.
    f->userData = nullptr;
    ve_web_fetch_abort(f->id);
    emscripten_fetch_close(f);
  }
  auto it = std::find_if(n.active_.begin(), n.active_.end(), [&](const auto& p) { return p.get() == &t; });
  if (it != n.active_.end()) {
    *it = std::move(n.active_.back());
    n.active_.pop_back();
  }
}

void NetCallbacks::Complete(Transfer& t) {
  t.net = nullptr;
  t.done = true;
}

void Net::Abort(Transfer& t, const std::string& why, bool cancelled) {
  auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& p) { return p.get() == &t; });
  std::shared_ptr<Transfer> hold = it != active_.end() ? *it : nullptr;
  std::string().swap(t.text);
  std::vector<uint8_t>().swap(t.bytes);
  t.network_error = true;
  t.cancelled = cancelled;
  t.error = why;
  if (!cancelled) Error("net: " + t.url + ": " + why);
  NetCallbacks::Detach(*this, t);
  NetCallbacks::Complete(t);
}

// result: 0 the browser finished the request, 1 size cap, 2 file not
// written (error already set), 3 the browser reported a failure.
void NetCallbacks::Finish(Net& n, Transfer& t, int result) {
  std::shared_ptr<Transfer> hold;
  for (auto& p : n.active_)
    if (p.get() == &t) hold = p;
  if (result == 1) {
    t.network_error = true;
    t.error = "response larger than " + std::to_string(t.cap) + " bytes";
  } else if (result == 2) {
    t.network_error = true;
  } else if (t.status >= 400) {
    t.http_error = true;
    t.error = "HTTP " + std::to_string(t.status);
  } else if (result == 3 || t.status == 0) {
    t.network_error = true;
    t.error = "network error (no answer from " + t.url + ")";
  } else if (t.status < 200 || t.status > 299) {
    t.network_error = true;
    t.error = "unexpected HTTP status " + std::to_string(t.status);
  }
  if (t.network_error || t.http_error) {
    std::string().swap(t.text);
    std::vector<uint8_t>().swap(t.bytes);
    n.Error("net: " + t.url + ": " + t.error);
  }
  Detach(n, t);
  Complete(t);
}

}  // namespace ve
