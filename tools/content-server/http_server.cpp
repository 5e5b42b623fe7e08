/*
 * Accepts connections, reads request heads and sends answers. run() polls the listener, the wake
 * eventfd and the connections no worker holds; tryParse() turns a complete head into a Job, and a
 * worker runs the handler on an Exchange that writes straight to the socket. The connection then
 * comes back through returned_, and wake() gets the loop to take it up. The busy flag splits
 * ownership: while it is set, the loop neither polls, reads nor closes that connection, and
 * descriptors are closed on the loop thread or in the destructor. bind() must succeed before run()
 * can accept anything.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace cs {

// Per-connection state without a lock of its own. The loop thread changes the plain fields, and a
// worker only reads fd and served while it holds the connection; the handovers in both directions
// go through mu_, which orders those accesses. blockedSince is atomic because a worker writes it
// while makeRoom() may be reading it.
struct Conn {
  // Set to -1 by closeConn(), so run() can recognise a connection that was closed while its polled
  // list still held a reference.
  int fd = -1;
  std::string remote;
  bool busy = false;        // owned by a worker
  bool draining = false;    // answered and half-closed: reading what is left before closing
  bool evicted = false;     // cut off for a new client; closed when its worker hands it back
  std::string buf;          // received, not yet consumed
  bool started = false;     // the current head has begun
  Clock::time_point since;  // when the current wait began
  // Once this has passed, run() closes the connection, unless a worker owns it.
  Clock::time_point deadline;
  // Answers after which the connection was kept; begin() compares it with the per-connection
  // limit.
  int served = 0;
  // Milliseconds on the steady clock since a worker began waiting for this
  // client to take bytes; 0 while it is not waiting.
  std::atomic<int64_t> blockedSince{0};
};

namespace {

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The trailing '\r' is stripped along with blanks, but a leading one is not.
std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A malformed escape is kept as it stands.
std::string percentDecode(std::string_view s, bool plusIsSpace) {
  // One pass only, so decoded output is not decoded again: "%2541" becomes "%41", not "A". The
  // bound i + 2 < size accepts an escape that ends the string, as in "%41", where i is 0 and the
  // size is 3.
  std::string o;
  o.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      o += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else if (plusIsSpace && s[i] == '+') {
      o += ' ';
    } else {
      o += s[i];
    }
  }
  return o;
}

// The c <= 0x20 test has to come before strchr, which would otherwise find the terminating NUL of
// its list and count a zero byte as a separator.
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= 0x20 || c >= 0x7f || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // Codes without an entry get a phrase by class, so any configured status still forms a
    // complete status line: 204 gives "OK", 418 gives "Client Error".
    default: return status < 300 ? "OK" : status < 400 ? "Redirect" : status < 500 ? "Client Error" : "Server Error";
  }
}

std::string httpDateNow() {
  char b[64];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // Workers build answers at the same time, so the caller-supplied tm matters; gmtime would share
  // one static buffer.
  gmtime_r(&t, &tm);
  std::strftime(b, sizeof b, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return b;
}

std::string peerName(const sockaddr_storage& a) {
  // Starts empty, so an address of any other family yields an empty name.
  char b[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, b, sizeof b);
  else if (a.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, b, sizeof b);
  return b;
}

// Parses a complete head (without its blank line). Returns 0 or the status
// to refuse it with.
int parseHead(std::string_view head, const Limits& lim, Request& r) {
  size_t eol = head.find('\n');
  std::string_view line = head.substr(0, eol);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t s1 = line.find(' ');
  size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
  // Exactly two spaces are required. In "GET /a HTTP/1.1" s1 is 3 and s2 is 6, which makes the
  // target the 2 bytes from 4. A third space is refused rather than guessed to belong to the
  // target.
  if (s2 == std::string_view::npos || line.find(' ', s2 + 1) != std::string_view::npos) return 400;
  // The three parts are stored before they are checked, so that tryParse() can still pass the
  // method and target to the refusal callback when a check below fails.
  r.method = std::string(line.substr(0, s1));
  r.target = std::string(line.substr(s1 + 1, s2 - s1 - 1));
  r.version = std::string(line.substr(s2 + 1));
  if (!isToken(r.method)) return 400;
  if (r.target.size() > lim.maxTarget) return 414;
  // Only targets that begin with a slash are served; the absolute form and "*" are refused here.
  if (r.target.empty() || r.target[0] != '/') return 400;
  // Other control bytes are let through to the path checks and logged escaped.
  if (r.target.find('\0') != std::string::npos) return 400;
  // "HTTP/2.0" is a known protocol in an unsupported version and gets 505; "FTP/1.0" is no HTTP at
  // all and gets 400.
  if (r.version != "HTTP/1.1" && r.version != "HTTP/1.0") return r.version.rfind("HTTP/", 0) == 0 ? 505 : 400;

  size_t pos = eol == std::string_view::npos ? head.size() : eol + 1;
  while (pos < head.size()) {
    size_t e = head.find('\n', pos);
    if (e == std::string_view::npos) e = head.size();
    std::string_view h = head.substr(pos, e - pos);
    pos = e + 1;
    if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
    if (h.empty()) continue;
    if (h[0] == ' ' || h[0] == '\t') return 400;  // folded lines are obsolete
    size_t colon = h.find(':');
    if (colon == std::string_view::npos || !isToken(h.substr(0, colon))) return 400;
    // Checked before adding, so with a limit of 100 the hundredth header is accepted and the next
    // one is refused.
    if (r.headers.size() >= lim.maxHeaders) return 431;
    r.headers.emplace_back(lower(std::string(h.substr(0, colon))), trim(h.substr(colon + 1)));
  }

  // The split comes before decoding, so an escaped question mark stays in the path: "/a%3Fb?x=1"
  // gives the path "/a?b" and the query "x=1".
  const size_t q = r.target.find('?');
  r.path = percentDecode(std::string_view(r.target).substr(0, q), false);
  if (q != std::string::npos) r.query = r.target.substr(q + 1);

  const std::string* conn = r.header("connection");
  const std::string c = conn ? lower(*conn) : "";
  // The default depends on the version: 1.1 stays open unless "close" is named, 1.0 closes unless
  // "keep-alive" is named.
  r.keepAlive = r.version == "HTTP/1.1" ? c.find("close") == std::string::npos : c.find("keep-alive") != std::string::npos;
  const std::string* te = r.header("transfer-encoding");
  const std::string* cl = r.header("content-length");
  // Unread body bytes would be taken for the next request head, so this flag makes begin() give up
  // keep-alive. A Content-Length of exactly "0" leaves nothing behind and does not count.
  r.hasBody = te || (cl && *cl != "0");
  return 0;
}

}  // namespace

// Compares exactly, which works because parseHead() stored the names in lower case; the caller
// must pass lower case too. Of repeated headers the first one is returned.
const std::string* Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return &v;
  return nullptr;
}

size_t Request::paramCount(std::string_view name) const {
  size_t n = 0;
  for (const auto& [k, v] : params_)
    if (k == name) ++n;
  return n;
}

// The index counts down only on entries whose name matches. For "fail=/a&rate=5&fail=/b", index 1
// skips "/a", passes over rate and returns "/b". An index past the last match gives an empty
// string, the same as an empty value; paramCount() tells them apart.
std::string Request::param(std::string_view name, size_t i) const {
  for (const auto& [k, v] : params_)
    if (k == name && i-- == 0) return v;
  return {};
}

// ---- Exchange ----

void Exchange::begin(int status, const Headers& h, uint64_t contentLength) {
  status_ = status;
  announced_ = contentLength;
  begun_ = true;
  // served counts earlier answers, so the + 1 stands for this one: with a limit of 1000, the
  // request that finds served at 999 is told that the connection closes.
  const bool keep = req_.keepAlive && !req_.hasBody && !close_ && !srv_.stopping() &&
                    conn_.served + 1 < srv_.lim_.maxRequestsPerConnection;
  if (!keep) close_ = true;
  head_ = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (const auto& [k, v] : h) head_ += k + ": " + v + "\r\n";
  head_ += "Content-Length: " + std::to_string(contentLength) + "\r\n";
  head_ += "Date: " + httpDateNow() + "\r\n";
  // The announced timeout is in whole seconds and at least 1: 5000 ms gives 5, and 400 ms gives 1
  // instead of 0.
  head_ += keep ? "Connection: keep-alive\r\nKeep-Alive: timeout=" + std::to_string(std::max(1, srv_.lim_.idleTimeoutMs / 1000)) + "\r\n"
                : "Connection: close\r\n";
  head_ += "\r\n";
  // Otherwise the head waits in head_ so that the first write() can send it together with body
  // bytes. Here no body will follow to carry it.
  if (isHead() || contentLength == 0) flushHead();
}

void Exchange::respond(int status, const Headers& h, const std::string& body) {
  begin(status, h, body.size());
  if (!isHead()) write(body.data(), body.size());
}

bool Exchange::flushHead() {
  if (head_.empty()) return !failed_;
  std::string h;
  // Emptying head_ before sending means the head goes out at most once, even if the send fails.
  h.swap(head_);
  return sendAll(h.data(), h.size());
}

bool Exchange::write(const char* data, size_t n) {
  if (failed_ || !begun_) return false;
  if (isHead()) return true;
  // Bytes beyond the announced length are cut off, since the client would read them as the start
  // of the next answer: with 100 announced and 90 sent, a piece of 30 shrinks to 10.
  n = size_t(std::min<uint64_t>(n, announced_ - sent_));
  bool ok;
  if (!head_.empty() && head_.size() + n <= 65536) {
    // The head and a first piece of body in one packet.
    head_.append(data, n);
    std::string h;
    h.swap(head_);
    ok = sendAll(h.data(), h.size());
  } else {
    ok = flushHead() && sendAll(data, n);
  }
  // Counts body bytes only, and whole pieces: a piece that failed halfway adds nothing.
  if (ok) sent_ += n;
  return ok;
}

// Sends all n bytes or marks the exchange as failed, after which every later send is refused at
// once. MSG_NOSIGNAL turns a vanished client into an error return instead of SIGPIPE.
bool Exchange::sendAll(const char* p, size_t n) {
  if (failed_) return false;
  while (n > 0) {
    ssize_t k = ::send(conn_.fd, p, n, MSG_NOSIGNAL);
    if (k > 0) {
      p += k;
      n -= size_t(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int64_t start = nowMs();
      conn_.blockedSince.store(start);
      bool ready = false;
      // The stall time is measured from this block, not over the whole answer, so a slow client
      // that keeps taking bytes is not dropped. Polling in slices of 200 ms lets the worker notice
      // stop() without being woken.
      while (!srv_.stopping() && nowMs() - start < srv_.lim_.writeStallMs) {
        pollfd pfd{conn_.fd, POLLOUT, 0};
        int r = ::poll(&pfd, 1, 200);
        // Errors and hang-ups also make poll return a positive count; the send is then retried and
        // reports the actual failure.
        if (r > 0) {
          ready = true;
          break;
        }
        if (r < 0 && errno != EINTR) break;
      }
      conn_.blockedSince.store(0);
      if (ready) continue;
    }
    failed_ = true;
    return false;
  }
  return true;
}

bool Exchange::sleepUntil(Clock::time_point t) {
  std::unique_lock<std::mutex> lk(srv_.mu_);
  // wait_until() returns the value of its predicate, so this is true when the time was reached and
  // false when the server is stopping. The lock is released while waiting.
  return !srv_.sleep_.wait_until(lk, t, [&] { return srv_.stopping(); });
}

// ---- HttpServer ----

HttpServer::HttpServer(Limits limits, Handler handler) : lim_(limits), handler_(std::move(handler)) {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// run() must have returned before this, as connections are closed here without regard to the loop.
// After a normal run both lists are already empty.
HttpServer::~HttpServer() {
  stop();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  for (auto& c : conns_)
    if (c->fd >= 0) ::close(c->fd);
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

int HttpServer::bind(const std::string& host, int port, std::string& err) {
  addrinfo hints{}, *res = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res); rc != 0) {
    err = gai_strerror(rc);
    return -1;
  }
  err = "no address";
  for (addrinfo* a = res; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // SO_REUSEADDR only: SO_REUSEPORT would let a second server share the
    // port and take half of the requests.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
      // The port is read back from the socket because a request for port 0 leaves the choice to
      // the kernel.
      sockaddr_storage ss{};
      socklen_t len = sizeof ss;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
      listenFd_ = fd;
      ::freeaddrinfo(res);
      return ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(ss).sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in&>(ss).sin_port);
    }
    // Taken before close(), which may overwrite errno. The loop then tries the next address of the
    // host.
    err = std::strerror(errno);
    ::close(fd);
  }
  ::freeaddrinfo(res);
  return -1;
}

void HttpServer::wake() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void HttpServer::stop() {
  {
    // The flag is set under mu_ so that a worker or sleeper cannot test it, find it false and miss
    // the notification sent just before it starts to wait.
    std::lock_guard<std::mutex> lk(mu_);
    stop_ = true;
  }
  work_.notify_all();
  sleep_.notify_all();
  if (wakeFd_ >= 0) wake();
}

// Erases from conns_, so callers must not be iterating over that list; run() and makeRoom() pick
// first and close afterwards.
void HttpServer::closeConn(const std::shared_ptr<Conn>& c) {
  if (c->fd >= 0) ::close(c->fd);
  c->fd = -1;
  conns_.erase(std::remove(conns_.begin(), conns_.end(), c), conns_.end());
}

// At the limit, a waiting connection goes first: an idle one before a
// half-sent head, the longest waiting first; then a worker's client that has
// taken nothing for a while, which is cut off and closed once its worker
// notices (Pending).
HttpServer::Room HttpServer::makeRoom() {
  std::shared_ptr<Conn> victim;
  // Lower goes first: draining connections already had their answer (0), then idle ones (1), then
  // half-sent heads (2). Equal ranks are decided by the earlier since.
  auto rank = [](const Conn& c) { return c.draining ? 0 : c.started ? 2 : 1; };
  for (auto& c : conns_) {
    if (c->busy) continue;
    if (!victim || rank(*c) < rank(*victim) || (rank(*c) == rank(*victim) && c->since < victim->since)) victim = c;
  }
  if (victim) {
    closeConn(victim);
    return Room::Freed;
  }
  const int64_t ms = nowMs();
  int64_t oldest = 0;
  for (auto& c : conns_) {
    const int64_t b = c->blockedSince.load();
    if (!c->evicted && b > 0 && ms - b >= lim_.stalledAfterMs && (!victim || b < oldest)) {
      victim = c;
      oldest = b;
    }
  }
  if (!victim) return Room::None;
  // Keeps the same client from being picked again for the next newcomer while its worker has yet
  // to let go. The descriptor stays open until then, so its number cannot be reused under the
  // worker.
  victim->evicted = true;
  ::shutdown(victim->fd, SHUT_RDWR);  // its next write fails and the worker hands it back
  return Room::Pending;
}

void HttpServer::acceptAll(Clock::time_point now) {
  for (;;) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: free one if a connection is only waiting,
        // otherwise leave the queue alone for a moment instead of spinning.
        if (makeRoom() == Room::Freed) continue;
        acceptPausedUntil_ = now + std::chrono::milliseconds(100);
      }
      return;
    }
    // Pending also admits the newcomer, so the list can exceed the limit briefly, until the
    // evicted client is handed back. Only None, with every connection busy and no new stalled one
    // to evict, leads to the 503.
    if (int(conns_.size()) >= lim_.maxConnections && makeRoom() == Room::None) {
      static const char busy[] =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 5\r\nConnection: close\r\nRetry-After: 1\r\n\r\nbusy\n";
      [[maybe_unused]] ssize_t n = ::send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto c = std::make_shared<Conn>();
    c->fd = fd;
    c->remote = peerName(ss);
    c->since = now;
    c->deadline = now + std::chrono::milliseconds(std::min(lim_.idleTimeoutMs, lim_.headTimeoutMs));
    conns_.push_back(std::move(c));
  }
}

void HttpServer::refuse(const std::shared_ptr<Conn>& c, const std::string& method, const std::string& target,
                        int status) {
  std::string body = std::string(reason(status)) + "\n";
  std::string msg = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                    "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body;
  // One attempt without waiting: this runs on the loop thread, where a blocked send would hold up
  // every other connection.
  [[maybe_unused]] ssize_t n = ::send(c->fd, msg.data(), msg.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (onRefused) onRefused(method, target, status);
  drain(c, Clock::now());
}

// Closing with unread input would reset the connection and could destroy the
// answer before the client reads it, so the rest is read and dropped first,
// for a short while.
void HttpServer::drain(const std::shared_ptr<Conn>& c, Clock::time_point now) {
  ::shutdown(c->fd, SHUT_WR);
  c->draining = true;
  c->started = false;
  c->buf.clear();
  c->since = now;
  c->deadline = now + std::chrono::milliseconds(std::min(lim_.idleTimeoutMs, 1000));
}

void HttpServer::readFrom(const std::shared_ptr<Conn>& c, Clock::time_point now) {
  char buf[8192];
  for (;;) {
    ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
    if (n > 0 && c->draining) continue;
    if (n > 0) {
      c->buf.append(buf, size_t(n));
      // Stops a fast sender from growing the buffer without bound; tryParse() then refuses the
      // head or takes the complete one at its front.
      if (c->buf.size() > lim_.maxHead + 4) break;  // enough to know it is too long
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    closeConn(c);  // closed by the client, or an error
    return;
  }
  if (!c->draining) tryParse(c, now);
}

void HttpServer::tryParse(const std::shared_ptr<Conn>& c, Clock::time_point now) {
  // Blank lines before a request line are allowed.
  size_t skip = 0;
  while (skip < c->buf.size() && (c->buf[skip] == '\r' || c->buf[skip] == '\n')) ++skip;
  if (skip) c->buf.erase(0, skip);
  if (c->buf.empty()) return;
  // Only the first byte of a head starts this clock. Later bytes do not extend it, so a client
  // that trickles one byte at a time still meets the deadline.
  if (!c->started) {
    c->started = true;
    c->since = now;
    c->deadline = now + std::chrono::milliseconds(lim_.headTimeoutMs);
  }
  // Lines may end in CRLF or bare LF, and the earlier blank line wins. In "GET / HTTP/1.1\r\n\r\n"
  // the match is at 15: the head is the first 16 bytes, and 15 + 3 = 18 bytes are consumed.
  size_t end = c->buf.find("\n\r\n");
  size_t blank = 3;
  if (size_t e2 = c->buf.find("\n\n"); e2 != std::string::npos && (end == std::string::npos || e2 < end)) {
    end = e2;
    blank = 2;
  }
  if (end == std::string::npos) {
    if (c->buf.size() > lim_.maxHead) {
      const size_t sp = c->buf.find(' ');
      const size_t nl = c->buf.find('\n');
      // No newline yet means the request line alone is too long, hence 414; otherwise the headers
      // are to blame. The method is cut to 16 characters because the text before the first space
      // can be of nearly any length.
      refuse(c, sp == std::string::npos ? "-" : c->buf.substr(0, std::min<size_t>(sp, 16)), "-",
             nl == std::string::npos ? 414 : 431);
    }
    return;
  }
  if (end + 1 > lim_.maxHead) {
    refuse(c, "-", "-", 431);
    return;
  }
  Request r;
  const int bad = parseHead(std::string_view(c->buf).substr(0, end + 1), lim_, r);
  // Whatever follows the head stays in buf as the start of the next request, which takeReturned()
  // parses once this one is answered.
  c->buf.erase(0, end + blank);
  if (bad) {
    refuse(c, r.method.empty() ? "-" : r.method, r.target.empty() ? "-" : r.target, bad);
    return;
  }
  if (!r.query.empty()) {
    std::string_view q = r.query;
    while (!q.empty()) {
      size_t amp = q.find('&');
      std::string_view kv = q.substr(0, amp);
      size_t eq = kv.find('=');
      // Empty pieces are skipped and a name without "=" gets an empty value: "a=1&&b" gives a as
      // "1" and b as "".
      if (!kv.empty())
        r.params_.emplace_back(percentDecode(kv.substr(0, eq), true),
                               eq == std::string_view::npos ? "" : percentDecode(kv.substr(eq + 1), true));
      if (amp == std::string_view::npos) break;
      q.remove_prefix(amp + 1);
    }
  }
  r.remote = c->remote;
  c->busy = true;
  c->started = false;
  submit(Job{c, std::move(r)});
}

void HttpServer::submit(Job job) {
  std::lock_guard<std::mutex> lk(mu_);
  jobs_.push_back(std::move(job));
  // One worker per request in progress, so a slow answer never holds up
  // another; their number is bounded by the connection limit.
  if (jobs_.size() > idleWorkers_) workers_.emplace_back([this] { workerLoop(); });
  work_.notify_one();
}

void HttpServer::workerLoop() {
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
    ++idleWorkers_;
    work_.wait(lk, [&] { return !jobs_.empty() || stop_; });
    --idleWorkers_;
    if (jobs_.empty()) return;  // stopping
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lk.unlock();
    // Runs without mu_, so handlers work in parallel. The shared pointer in job keeps the
    // connection alive for the reference held by the exchange.
    Exchange ex(*this, *job.conn, std::move(job.req));
    handler_(ex);
    if (!ex.begun_) {
      ex.close_ = true;
      ex.respond(500, {{"Content-Type", "text/plain"}}, "no answer\n");
    } else {
      ex.flushHead();
    }
    // Keep requires the announced length to have been sent, or the client would take the next
    // answer for the rest of this one: 60 of 100 bytes means Close. HEAD is exempt because it
    // announces a length but sends no body. A request with a body has close_ set by begin(), so it
    // ends in Drain unless sending failed.
    Back mode = Back::Close;
    if (!ex.failed_ && !ex.close_ && (ex.isHead() || ex.sent_ == ex.announced_)) mode = Back::Keep;
    else if (!ex.failed_ && ex.req_.hasBody) mode = Back::Drain;
    lk.lock();
    returned_.emplace_back(job.conn, mode);
    wake();
  }
}

void HttpServer::takeReturned(Clock::time_point now) {
  std::vector<std::pair<std::shared_ptr<Conn>, Back>> back;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Swapping keeps the lock short; the connections are then handled without it, which tryParse()
    // needs because submit() locks mu_ again.
    back.swap(returned_);
  }
  for (auto& [c, mode] : back) {
    c->busy = false;
    if (mode == Back::Close || stop_) {
      closeConn(c);
      continue;
    }
    if (mode == Back::Drain) {
      drain(c, now);
      continue;
    }
    ++c->served;
    c->since = now;
    c->deadline = now + std::chrono::milliseconds(lim_.idleTimeoutMs);
    tryParse(c, now);  // a request may already be waiting behind the last one
  }
}

void HttpServer::run() {
  std::vector<pollfd> pfds;
  std::vector<std::shared_ptr<Conn>> polled;
  while (!stop_) {
    Clock::time_point now = Clock::now();
    pfds.clear();
    polled.clear();
    pfds.push_back({wakeFd_, POLLIN, 0});
    const bool accepting = now >= acceptPausedUntil_;
    pfds.push_back({accepting ? listenFd_ : -1, POLLIN, 0});  // a negative fd is skipped
    Clock::time_point next = std::min(now + std::chrono::seconds(1), accepting ? now + std::chrono::seconds(1) : acceptPausedUntil_);
    for (auto& c : conns_) {
      if (c->busy) continue;
      pfds.push_back({c->fd, POLLIN, 0});
      polled.push_back(c);
      next = std::min(next, c->deadline);
    }
    // The cast drops fractions, so without the + 1 a wait of 0.4 ms would become 0 and the loop
    // would spin until the deadline. A deadline already past can give a negative number, which
    // poll would take as no timeout, hence the clamp to 0.
    int timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
    int n = ::poll(pfds.data(), pfds.size(), std::max(timeout, 0));
    if (n < 0 && errno != EINTR) break;
    now = Clock::now();
    if (pfds[0].revents) {
      uint64_t v;
      // The eventfd is non-blocking: the first read resets its counter and the next one fails,
      // ending the loop. It is emptied before returned_ is collected, so a worker that finishes
      // later wakes the next poll.
      while (::read(wakeFd_, &v, sizeof v) > 0) {
      }
    }
    takeReturned(now);
    for (size_t i = 0; i < polled.size(); ++i) {
      const auto& c = polled[i];
      if (c->fd < 0 || c->busy) continue;  // closed or handed on meanwhile
      // The first two poll entries are the eventfd and the listener, so connection i sits at i +
      // 2.
      if (pfds[i + 2].revents) readFrom(c, now);
    }
    if (pfds[1].revents & POLLIN) acceptAll(now);
    // Expired waits: an idle keep-alive or a head that takes too long.
    std::vector<std::shared_ptr<Conn>> late;
    for (auto& c : conns_)
      if (!c->busy && c->deadline <= now) late.push_back(c);
    for (auto& c : late) closeConn(c);
  }

  // Stopping: drop the waiting connections, cut the working ones short and
  // let every worker finish.
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
  // Makes sends to these clients fail, so workers blocked on them come back soon.
  for (auto& c : conns_)
    if (c->busy) ::shutdown(c->fd, SHUT_RDWR);
  work_.notify_all();
  sleep_.notify_all();
  std::vector<std::thread> ws;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // The threads are joined without holding mu_, because each worker needs that lock to hand back
    // its connection and leave.
    ws.swap(workers_);
  }
  for (auto& t : ws) t.join();
  // A copy is walked because closeConn() removes entries from conns_.
  std::vector<std::shared_ptr<Conn>> all = conns_;
  for (auto& c : all) closeConn(c);
}

}  // namespace cs
