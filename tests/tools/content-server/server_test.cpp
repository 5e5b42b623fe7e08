// The content server as the game and the tests meet it: the real binary on a
// free loopback port, spoken to with an HTTP client or a raw socket.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
// POSIX leaves it to the program to declare environ. It is handed to posix_spawn below, so the
// server runs with the same environment as the test binary.
extern char** environ;

namespace {

// An output stream does not create folders, so the parents are made first. The unnamed stream is
// closed at the end of its statement, so the content can be read back, or served, from the next
// line on. Binary mode keeps the bytes as given.
void writeFile(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// Reads to the end of the file instead of asking for its size, which is why it also works on /proc
// entries, whose reported size is zero. A file that cannot be opened gives an empty string.
std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Repeatable test bytes that depend on their position, so a body cut or shifted by a few bytes
// does not compare equal. With seed 1, byte 0 is 7 and byte 1 is 131 + 7 = 138. Byte 256 would be
// 7 again without the (i >> 8) term, which makes it 8, so neighbouring 256-byte blocks differ as
// well.
std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return s;
}

// Owns one child process: start() spawns it and learns its port from the line it prints, and
// stop() ends and reaps it. The destructor calls stop(), so a failed assertion leaves no server
// behind. Before starting again on the same object call stop(), because start() overwrites pid_
// and the earlier child could then no longer be reached.
class Server {
 public:
  // Starts the binary; returns false (with the reason in `error`) if it did
  // not announce a port.
  // Without `freePort` the server keeps its default port.
  bool start(const fs::path& root, const std::vector<std::string>& extra, const fs::path& log, bool freePort = true) {
    // The child writes its announcement into out[1], which becomes its standard output, and the
    // test reads it from out[0].
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // These actions run in the child in the order they are added. Standard error goes to the log
    // file, emptied on each start, and that file is what the logging test reads back.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {std::string(VELLORA_BUILD_DIR) + "/content-server", "--root", root.string()};
    // Port 0 lets the kernel choose a free port, so servers of parallel test runs do not collide.
    // The number chosen is known only from the announced line.
    if (freePort) args.insert(args.end(), {"--port", "0"});
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // The pointers lead into the strings held by args, so args must not change between this loop
    // and the spawn. The closing null marks the end of the list for posix_spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to give up its own copy of the writing end. While that stayed open, a child
    // that died before announcing its port would not produce an end of file, and the read below
    // would sit out its timeout.
    close(out[1]);
    // posix_spawn returns the error number itself. Setting pid_ back to -1 makes a later stop() a
    // no-op.
    if (rc != 0) { close(out[0]); pid_ = -1; return false; }
    std::string line;
    char c;
    // The loop takes one byte at a time and ends at the first newline. Each poll waits up to 10 s
    // for the next byte. A timeout, an end of file or an error leaves the line incomplete, and the
    // sscanf below then decides.
    pollfd pfd{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&pfd, 1, 10000) > 0 && read(out[0], &c, 1) == 1) line += c;
    close(out[0]);
    // A line such as "listening on 8642" sets port_ to 8642. When this fails after a successful
    // spawn, pid_ stays set, so stop() or the destructor still ends the child.
    if (std::sscanf(line.c_str(), "listening on %d", &port_) != 1) return false;
    return port_ > 0;
  }
  // Sends SIGTERM and blocks until the process is gone, so its log is complete when this returns.
  // A second call does nothing, because pid_ is -1 by then.
  void stop() {
    // The guard is essential: kill() with -1 would signal every process the user is allowed to
    // signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st = 0;
      waitpid(pid_, &st, 0);
      // Clean means a normal exit with status 0. Death by a signal, SIGTERM included, does not
      // count, so the server has to handle the signal and leave by itself.
      exitedCleanly_ = WIFEXITED(st) && WEXITSTATUS(st) == 0;
      pid_ = -1;
    }
  }
  ~Server() { stop(); }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  bool exitedCleanly() const { return exitedCleanly_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool exitedCleanly_ = false;
};

// Raw request: nothing rewrites the target on its way to the server.
struct RawReply {
  // The head holds the status line and the headers without the blank line that ends them; the body
  // is whatever followed that blank line.
  std::string head, body;
  int status = 0;
  // Stays -1 when the reply carries no Content-Length, which keeps a missing header apart from a
  // length of zero.
  long contentLength = -1;
  bool closedEarly = false;
};

// Sends one GET on a connection of its own and takes the reply apart. The status stays 0 when
// connecting or sending fails or no complete head arrives, and StalledReadersGiveWayAtTheLimit
// accepts that as a sign of a busy server.
RawReply raw(int port, const std::string& target, const std::string& extraHeaders = "") {
  RawReply r;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) { close(fd); return r; }
  // Asking for "Connection: close" makes the end of the reply visible as the end of the stream, so
  // the read loop need not wait for its timeout. The blank line is appended directly, so each line
  // in extraHeaders must bring its own CRLF.
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders + "\r\n";
  // MSG_NOSIGNAL turns a write to a connection the server has already closed into an error.
  // Without it SIGPIPE would end the whole test binary.
  if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) < 0) { close(fd); return r; }
  std::string all;
  char buf[8192];
  pollfd pfd{fd, POLLIN, 0};
  // The 20 s apply to each wait for more bytes, not to the whole reply, so a slow but steady
  // download is read to its end.
  while (poll(&pfd, 1, 20000) > 0) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    all.append(buf, size_t(n));
  }
  close(fd);
  size_t e = all.find("\r\n\r\n");
  if (e == std::string::npos) return r;
  r.head = all.substr(0, e);
  r.body = all.substr(e + 4);
  std::sscanf(r.head.c_str(), "HTTP/1.1 %d", &r.status);
  std::string lower = r.head;
  // Header names may come in any case, so the search runs on a lower-case copy. Lowering keeps the
  // length, and the name with its colon is 15 characters, so the number is read from cl + 15.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  size_t cl = lower.find("content-length:");
  if (cl != std::string::npos) r.contentLength = std::atol(lower.c_str() + cl + 15);
  // With 150000 bytes announced and 75000 received this is true. Without an announced length
  // nothing can be said, and it stays false.
  r.closedEarly = r.contentLength >= 0 && long(r.body.size()) < r.contentLength;
  return r;
}


// A raw loopback connection; -1 when it cannot connect. A small receive
// buffer makes a client that does not read stall the server quickly.
int connectTo(int port, int rcvbuf = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // The buffer size is set before connecting, because the receive window offered to the server is
  // settled while the connection is made.
  if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True only when one send call took the whole text; a partial send counts as failure just like an
// error.
bool sendText(int fd, const std::string& s) { return send(fd, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }

// Everything the server sends until it closes, or until `ms` pass.
std::string readUntilClosed(int fd, int ms, bool* closed = nullptr) {
  std::string all;
  char buf[65536];
  pollfd pfd{fd, POLLIN, 0};
  // The deadline covers the whole call, and the steady clock keeps it unaffected by changes of the
  // system time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  if (closed) *closed = false;
  for (;;) {
    // The time left is worked out anew on each turn, so a server that keeps sending small pieces
    // cannot stretch the wait. With 50 ms allowed and data arriving after 30, the next poll gets
    // about 20.
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
    if (left <= 0 || poll(&pfd, 1, left) <= 0) return all;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // Zero is an orderly close and a negative value an error such as a reset; both are reported as
    // closed. Running out of time returns above with closed still false, which is how callers tell
    // the two apart.
    if (n <= 0) {
      if (closed) *closed = true;
      return all;
    }
    all.append(buf, size_t(n));
  }
}

// Has the server closed this connection (without waiting)?
bool isClosed(int fd) {
  // Nothing to read means the connection is still open, since a close makes the descriptor
  // readable. The peek leaves a waiting byte in place for later readers, and a connection with
  // unread data counts as open.
  pollfd pfd{fd, POLLIN, 0};
  if (poll(&pfd, 1, 0) <= 0) return false;
  char c;
  return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// Closes its connections at the end of the scope, also when an ASSERT leaves the test early. Tests
// use the scope on purpose: where it ends, the server sees these clients go.
struct Held {
  std::vector<int> fds;
  ~Held() {
    for (int fd : fds) close(fd);
  }
};

// Looks a header up without regard to case and returns its value as it was sent. The key begins
// with a line break, so it matches at the start of a header line and not inside another header's
// value. A missing header and an empty one both give an empty string.
std::string headerValue(const std::string& head, const std::string& name) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  std::string key = "\r\n" + name + ":";
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  size_t p = lower.find(key);
  if (p == std::string::npos) return "";
  p += key.size();
  while (p < head.size() && head[p] == ' ') ++p;
  // For the last header there is no further line break: find gives npos, the count becomes huge,
  // and substr stops at the end of the head.
  return head.substr(p, head.find("\r\n", p) - p);
}

// Builds a small content folder for each test and removes it afterwards. The server is not started
// in SetUp, so that a test can first add files or choose flags; a test calls start() before it
// uses client(), control() or srv_.port().
class ContentServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test's name keep the folders of parallel runs apart. The
    // remove_all that follows clears what an interrupted run with the same number may have left.
    base_ = fs::temp_directory_path() / ("vellora-server-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    root_ = base_ / "served";
    song_ = pattern(150000, 1);
    writeFile(root_ / "vellora/Beats/ftb3.mp3", song_);
    writeFile(root_ / "vellora/rewards/rw0.jpg", pattern(3000, 2));
    writeFile(root_ / "vellora/puzzle/p1.png", pattern(2000, 3));
    writeFile(root_ / "promo/list.json", R"([{"AdCode":"g1","ImageLink":"http://127.0.0.1/a.png","Android":"x","iOS":"y"}])");
    writeFile(root_ / "news/feed.rss", "<rss><channel><item><title>t</title></item></channel></rss>");
    writeFile(root_ / "notes.txt", "hello");
    // This file lies beside the served folder, one level above what may be handed out, and the
    // link made next points to it from inside. NothingOutsideTheRootIsServed looks for its text in
    // the replies.
    writeFile(base_ / "secret.txt", "TOP-SECRET");
    fs::create_symlink(base_ / "secret.txt", root_ / "link.txt");
    log_ = base_ / "server.log";
  }
  void TearDown() override {
    // The server stops first, because it serves from this folder and its log is in there too.
    srv_.stop();
    fs::remove_all(base_);
  }
  void start(const std::vector<std::string>& extra = {}) { ASSERT_TRUE(srv_.start(root_, extra, log_)); }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", srv_.port());
    // A server that hangs makes a request come back without a result after 20 s, so the test fails
    // instead of blocking.
    c.set_read_timeout(20, 0);
    return c;
  }
  // Changes or reads the server's fault settings while it runs. The answer starts with the status,
  // as in "200 {...}", so callers compare its first three characters; "no answer" cannot match any
  // status.
  std::string control(const std::string& query) {
    auto r = client().Get("/_control?" + query);
    return r ? std::to_string(r->status) + " " + r->body : "no answer";
  }

  fs::path base_, root_, log_;
  std::string song_;
  Server srv_;
};

TEST_F(ContentServer, ServesFilesWithTypeAndLength) {
  start();
  struct Case { const char* path; const char* type; fs::path file; };
  const Case cases[] = {
      {"/vellora/Beats/ftb3.mp3", "audio/mpeg", "vellora/Beats/ftb3.mp3"},
      {"/vellora/rewards/rw0.jpg", "image/jpeg", "vellora/rewards/rw0.jpg"},
      {"/vellora/puzzle/p1.png", "image/png", "vellora/puzzle/p1.png"},
      {"/notes.txt", "text/plain; charset=utf-8", "notes.txt"},
  };
  auto c = client();
  for (const Case& k : cases) {
    auto r = c.Get(k.path);
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, 200) << k.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), k.type) << k.path;
    std::string want = readFile(root_ / k.file);
    EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(want.size())) << k.path;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two large binary bodies.
    EXPECT_TRUE(r->body == want) << k.path;
  }
  auto missing = c.Get("/vellora/Beats/ftb99.mp3");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  auto folder = c.Get("/vellora/Beats/");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->status, 404) << "folders are not listed";
  // A HEAD reply announces the length a GET would have, although no body comes with it.
  auto head = c.Head("/vellora/Beats/ftb3.mp3");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(song_.size()));
  auto post = c.Post("/vellora/Beats/ftb3.mp3", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
}

TEST_F(ContentServer, RangesGivePartialContent) {
  start();
  const size_t n = song_.size();
  struct Case { std::string range; size_t from, to; };  // inclusive
  // With the 150000-byte song, "bytes=-7" asks for the last seven bytes, 149993 to 149999. In the
  // final case the requested end, 150500, lies past the file and is cut to 149999, which leaves
  // five bytes.
  const Case cases[] = {
      {"bytes=10-19", 10, 19},
      {"bytes=0-0", 0, 0},
      {"bytes=" + std::to_string(n - 100) + "-", n - 100, n - 1},
      {"bytes=-7", n - 7, n - 1},
      {"bytes=" + std::to_string(n - 5) + "-" + std::to_string(n + 500), n - 5, n - 1},  // end clamped
  };
  for (const Case& k : cases) {
    RawReply r = raw(srv_.port(), "/vellora/Beats/ftb3.mp3", "Range: " + k.range + "\r\n");
    EXPECT_EQ(r.status, 206) << k.range;
    EXPECT_NE(r.head.find("Content-Range: bytes " + std::to_string(k.from) + "-" + std::to_string(k.to) + "/" +
                          std::to_string(n)),
              std::string::npos)
        << k.range << "\n" << r.head;
    EXPECT_EQ(r.contentLength, long(k.to - k.from + 1)) << k.range;
    EXPECT_TRUE(r.body == song_.substr(k.from, k.to - k.from + 1)) << k.range;
  }
  for (std::string bad : {"bytes=" + std::to_string(n) + "-", "bytes=" + std::to_string(n + 10) + "-" + std::to_string(n + 20)}) {
    RawReply r = raw(srv_.port(), "/vellora/Beats/ftb3.mp3", "Range: " + bad + "\r\n");
    EXPECT_EQ(r.status, 416) << bad;
    EXPECT_NE(r.head.find("Content-Range: bytes */" + std::to_string(n)), std::string::npos) << bad;
  }
}

TEST_F(ContentServer, NothingOutsideTheRootIsServed) {
  start();
  // Percent codes stand for single characters: %2e is a dot, %2f a slash, %5c a backslash and %00
  // a zero byte. So "/vellora/%2e%2e%2f%2e%2e%2fsecret.txt" decodes to
  // "/vellora/../../secret.txt", one level above the root. A check made before decoding would miss
  // it.
  const char* targets[] = {
      "/../secret.txt",
      "/vellora/../../secret.txt",
      "/%2e%2e/secret.txt",
      "/%2E%2E/secret.txt",
      "/vellora/%2e%2e%2f%2e%2e%2fsecret.txt",
      "/..%2fsecret.txt",
      "/.%2e/secret.txt",
      "/..%5csecret.txt",
      "/vellora/..\\..\\secret.txt",
      "/link.txt",  // a link inside the root that points out of it
      "/%00/../secret.txt",
      "/vellora/./../../secret.txt",
  };
  for (const char* t : targets) {
    RawReply r = raw(srv_.port(), t);
    // Which refusal is chosen does not matter here. The body is checked separately, so that an
    // error page quoting the file would fail too.
    EXPECT_TRUE(r.status == 400 || r.status == 403 || r.status == 404) << t << " -> " << r.status;
    EXPECT_EQ(r.body.find("TOP-SECRET"), std::string::npos) << t;
  }
  // Encoded names that stay inside the root still work.
  writeFile(root_ / "vellora/a b.txt", "spaced");
  // The file was written after the server had started, so this also shows that new content is
  // found without a restart.
  RawReply ok = raw(srv_.port(), "/vellora/a%20b.txt");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "spaced");
}

TEST_F(ContentServer, PromotionFeedAndPing) {
  start();
  auto c = client();
  const std::string list = readFile(root_ / "promo/list.json");
  // The path plays no part here, and another parameter may come before the two that count. The
  // next loop shows the limits: a different self value, or the two parameters in the other order,
  // gives a 404.
  for (const char* t : {"/promo/api?action=GetMyAd&self=dazarezavod", "/anything/else?x=1&action=GetMyAd&self=dazarezavod",
                        "/?action=GetMyAd&self=dazarezavod"}) {
    auto r = c.Get(t);
    ASSERT_TRUE(r) << t;
    EXPECT_EQ(r->status, 200) << t;
    EXPECT_EQ(r->body, list) << t;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << t;
  }
  for (const char* t : {"/promo/api?action=GetMyAd&self=someoneelse", "/promo/api?self=dazarezavod&action=GetMyAd"}) {
    auto r = c.Get(t);
    ASSERT_TRUE(r) << t;
    EXPECT_EQ(r->status, 404) << t;
  }
  auto feed = c.Get("/feed");
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->status, 200);
  EXPECT_EQ(feed->body, readFile(root_ / "news/feed.rss"));
  EXPECT_EQ(feed->get_header_value("Content-Type"), "application/rss+xml");
  auto ping = c.Get("/ping");
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 200);
  EXPECT_EQ(ping->body, "ok");

  // Without the generated files the promotion and the feed are plain 404s.
  fs::remove(root_ / "promo/list.json");
  // The list was served a moment ago and its file is gone now, so the 404 shows that no remembered
  // copy is sent.
  auto gone = c.Get("/promo/api?action=GetMyAd&self=dazarezavod");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
}

TEST_F(ContentServer, DelayHoldsTheAnswerBack) {
  start();
  EXPECT_EQ(control("delay_ms=3000").substr(0, 3), "200");
  httplib::Client impatient("127.0.0.1", srv_.port());
  impatient.set_read_timeout(0, 300000);  // 0.3 s, well under the delay
  auto late = impatient.Get("/ping");
  EXPECT_FALSE(late) << "answered inside the delay";
  // No answer could also mean a refused connection. Requiring the read error makes sure that the
  // server accepted the request and was merely holding the answer back.
  if (!late) {
    EXPECT_EQ(late.error(), httplib::Error::Read);
  }
  EXPECT_EQ(control("clear=1").substr(0, 3), "200");
  // The same client with its 0.3 s limit is used again, so an answer here proves that the 3 s
  // delay is gone.
  auto now = impatient.Get("/ping");
  ASSERT_TRUE(now) << "still delayed after clear";
  EXPECT_EQ(now->body, "ok");
}

TEST_F(ContentServer, ThrottleSendsTheBodyInSmallSteps) {
  writeFile(root_ / "small.mp3", pattern(6000, 4));
  start({"--rate", "5120"});  // 512-byte steps, ten a second
  auto c = client();
  size_t last = 0, largestStep = 0, steps = 0;
  // The callback receives the total so far, so the difference from the last total is the size of
  // one step. Returning true lets the download go on.
  auto r = c.Get("/small.mp3", [&](uint64_t got, uint64_t) {
    largestStep = std::max<size_t>(largestStep, size_t(got) - last);
    last = size_t(got);
    ++steps;
    return true;
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(r->body == readFile(root_ / "small.mp3")) << "throttling must not change the bytes";
  EXPECT_LE(largestStep, 512u) << "the body came faster than the throttle allows";
  // 6000 bytes in steps of at most 512 need 11 full steps, which make 5632 bytes, and one more for
  // the remaining 368.
  EXPECT_GE(steps, 12u);
}

TEST_F(ContentServer, FailuresByPrefixFromFlagsAndControl) {
  start({"--fail", "/vellora/puzzle/=404", "--fail", "/feed=500"});
  auto c = client();
  struct Case { const char* path; int status; };
  for (const Case& k : {Case{"/vellora/puzzle/p1.png", 404}, Case{"/feed", 500}, Case{"/vellora/rewards/rw0.jpg", 200}}) {
    auto r = c.Get(k.path);
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, k.status) << k.path;
  }
  // A rule set over the control address joins those given as flags at the start. The clear below
  // removes both kinds, as the three paths answering 200 afterwards show.
  EXPECT_EQ(control("fail=/vellora/rewards/&status=503").substr(0, 3), "200");
  auto r = c.Get("/vellora/rewards/rw0.jpg");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(control("clear=1").substr(0, 3), "200");
  for (const char* p : {"/vellora/puzzle/p1.png", "/feed", "/vellora/rewards/rw0.jpg"}) {
    auto ok = c.Get(p);
    ASSERT_TRUE(ok) << p;
    EXPECT_EQ(ok->status, 200) << p << " still failing after clear";
  }
}

TEST_F(ContentServer, CutShortBodyAnnouncesFullLengthThenCloses) {
  start();
  EXPECT_EQ(control("cut=/vellora/Beats/").substr(0, 3), "200");
  RawReply r = raw(srv_.port(), "/vellora/Beats/ftb3.mp3");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentLength, long(song_.size()));
  EXPECT_TRUE(r.closedEarly);
  // Half of the 150000-byte song arrives, 75000 bytes, while the header still promises the whole.
  EXPECT_EQ(r.body.size(), song_.size() / 2);
  EXPECT_TRUE(r.body == song_.substr(0, r.body.size())) << "what is sent is the true start of the file";
  // A client that checks lengths sees the failure.
  auto c = client();
  // The library may report an error or hand over a shorter body; either is accepted as long as the
  // download does not look complete.
  auto h = c.Get("/vellora/Beats/ftb3.mp3");
  EXPECT_FALSE(h && h->body.size() == song_.size());
  // Other paths are whole.
  RawReply other = raw(srv_.port(), "/vellora/rewards/rw0.jpg");
  EXPECT_FALSE(other.closedEarly);
  EXPECT_EQ(other.body.size(), 3000u);
}

TEST_F(ContentServer, ControlReportsValidatesAndClears) {
  start();
  // One query can set several things. The status belongs to the fail prefix of the same query,
  // while cut makes a separate entry without a status.
  std::string s = control("delay_ms=5&rate=1000&fail=/a/&status=502&cut=/b/");
  // The line end is an ordinary literal joined to the raw one, because inside a raw string \n
  // would be two characters.
  EXPECT_EQ(s, R"(200 {"delay_ms":5,"rate":1000,"faults":[{"prefix":"/a/","status":502},{"prefix":"/b/","cut":true}]})" "\n");
  // Bad values are refused and change nothing.
  for (const char* bad : {"delay_ms=-1", "delay_ms=abc", "rate=x", "status=99&fail=/c/", "status=600&fail=/c/",
                          "fail=nope", "cut="}) {
    EXPECT_EQ(control(bad).substr(0, 3), "400") << bad;
  }
  // An empty query changes nothing and reports the current state. Getting the first answer again
  // shows that a refused query left nothing behind, not even its acceptable half, such as the
  // prefix in "status=99&fail=/c/".
  EXPECT_EQ(control(""), s);
  EXPECT_EQ(control("clear=1"), R"(200 {"delay_ms":0,"rate":0,"faults":[]})" "\n");
}

TEST_F(ContentServer, LogsOneLinePerRequest) {
  start();
  auto c = client();
  ASSERT_TRUE(c.Get("/ping"));
  ASSERT_TRUE(c.Get("/vellora/Beats/ftb3.mp3"));
  ASSERT_TRUE(c.Get("/nope.txt"));
  // Control bytes in a target are refused, as by nginx, and must not break
  // the line or reach a terminal.
  EXPECT_EQ(raw(srv_.port(), "/x\x1b[2Jy%0a").status, 400);
  // The server is stopped before the log is read: stop() waits for the process to end, so no line
  // can still be on its way.
  srv_.stop();
  EXPECT_TRUE(srv_.exitedCleanly()) << "SIGTERM should stop the server cleanly";
  std::istringstream log(readFile(log_));
  std::vector<std::string> lines;
  for (std::string l; std::getline(log, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u) << readFile(log_);
  // The duration differs from run to run, so a line is matched by its fixed beginning, by having
  // something after it, and by containing "ms".
  auto matches = [](const std::string& line, const std::string& start) {
    return line.rfind(start, 0) == 0 && line.size() > start.size() && line.find("ms") != std::string::npos;
  };
  // Requests are served on a pool of threads, each logging after its answer,
  // so the lines may come in any order.
  auto logged = [&](const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return matches(l, start); });
  };
  // The number after the status is the body size: "ok" is 2 bytes.
  EXPECT_TRUE(logged("GET /ping 200 2 ")) << readFile(log_);
  EXPECT_TRUE(logged("GET /vellora/Beats/ftb3.mp3 200 " + std::to_string(song_.size()) + " ")) << readFile(log_);
  EXPECT_TRUE(logged("GET /nope.txt 404 ")) << readFile(log_);
  // The doubled backslash means the log contains the four visible characters \x1b in place of the
  // escape byte. The %0a stays undecoded, so it cannot start a new line.
  EXPECT_TRUE(logged("GET /x\\x1b[2Jy%0a 400 ")) << readFile(log_);
  for (const std::string& l : lines) EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
}

// Holders that connect and send nothing, or half a head, cost the server no
// worker: a fresh request is answered at once, also when the holders exceed
// the connection limit (then the holders are the ones dropped).
TEST_F(ContentServer, IdleHoldersDoNotStarveAFreshRequest) {
  struct Case { std::vector<std::string> args; size_t holders; size_t limit; };
  // The first case keeps its 200 holders below the limit of 256, the second puts 200 against a
  // limit of 64.
  const Case cases[] = {{{}, 200, 256}, {{"--max-connections", "64"}, 200, 64}};
  for (const Case& k : cases) {
    // The previous case's server, if any, must be stopped before start() replaces its process
    // number.
    srv_.stop();
    start(k.args);
    Held held;
    for (size_t i = 0; i < k.holders; ++i) {
      int fd = connectTo(srv_.port());
      ASSERT_GE(fd, 0);
      held.fds.push_back(fd);
      // Odd-numbered holders send a head without its closing blank line, so the server has a
      // request that has begun but cannot be answered. The even ones stay silent.
      if (i % 2) {
        ASSERT_TRUE(sendText(fd, "GET /vellora/Beats/ftb3.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
      }
    }
    auto c = client();
    c.set_read_timeout(5, 0);  // liveness only
    const auto t0 = std::chrono::steady_clock::now();
    auto ping = c.Get("/ping");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(ping) << k.holders << " holders, limit " << k.limit;
    EXPECT_EQ(ping->body, "ok");
    std::cout << "[ figure ] /ping with " << k.holders << " idle holders (limit " << k.limit << "): " << ms << " ms\n";
    for (int i = 0; i < 5; ++i) {
      auto song = c.Get("/vellora/Beats/ftb3.mp3");
      ASSERT_TRUE(song);
      EXPECT_TRUE(song->body == song_);
    }
    size_t open = 0;
    for (int fd : held.fds) open += !isClosed(fd);
    // With the limit of 64, at least 136 of the 200 holders must have been disconnected by now.
    EXPECT_LE(open, k.limit) << "holders beyond the limit stay connected";
  }
}

// Many slow downloads and idle holders at once: the connection check still
// gets through.
TEST_F(ContentServer, CheckAnswersDuringSlowDownloads) {
  // At 100000 bytes a second the 150000-byte song takes at least about 1.5 s, so downloads are
  // still running when the ping is sent.
  start({"--rate", "100000"});
  Held downloads, idle;
  for (int i = 0; i < 100; ++i) {
    int fd = connectTo(srv_.port());
    ASSERT_GE(fd, 0);
    downloads.fds.push_back(fd);
    ASSERT_TRUE(sendText(fd, "GET /vellora/Beats/ftb3.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  }
  for (int i = 0; i < 50; ++i) {
    int fd = connectTo(srv_.port());
    ASSERT_GE(fd, 0);
    idle.fds.push_back(fd);
  }
  auto c = client();
  c.set_read_timeout(5, 0);
  auto ping = c.Get("/ping");
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->body, "ok");
  // The throttled downloads are being served side by side, not one after another.
  size_t started = 0;
  for (int fd : downloads.fds) {
    pollfd pfd{fd, POLLIN, 0};
    started += poll(&pfd, 1, 2000) > 0;
  }
  EXPECT_EQ(started, downloads.fds.size());
}

TEST_F(ContentServer, SlowOrSilentClientsAreDropped) {
  // Both limits are far below the 5 s the checks wait, so a connection that is still open after
  // that was not dropped by either of them.
  start({"--head-timeout-ms", "300", "--idle-timeout-ms", "300"});
  // Silent from the start.
  {
    int fd = connectTo(srv_.port());
    bool closed = false;
    readUntilClosed(fd, 5000, &closed);
    EXPECT_TRUE(closed) << "a silent connection stays open";
    close(fd);
  }
  // A head sent one byte at a time: each byte is on time, the whole is not.
  {
    int fd = connectTo(srv_.port());
    // The head has no closing blank line, so the server cannot treat it as a finished request at
    // any point.
    const std::string head = "GET /notes.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(5000, 'a');
    bool closed = false;
    std::string got;
    for (size_t i = 0; i < head.size() && !closed; ++i) {
      // Once the server has dropped the connection, sending fails; that counts as closed just like
      // an end of file seen while reading.
      if (send(fd, &head[i], 1, MSG_NOSIGNAL) != 1) {
        closed = true;
        break;
      }
      // The 50 ms wait paces the bytes and watches for the close as well. Each gap is within the
      // 300 ms idle limit, but after about six bytes the head as a whole has used up its own 300
      // ms.
      got += readUntilClosed(fd, 50, &closed);
      // Gives up at byte 101, after about 5 s, instead of trickling the whole head for several
      // minutes.
      if (i * 50 > 5000) break;
    }
    EXPECT_TRUE(closed) << "a trickled head keeps its connection";
    EXPECT_EQ(got.find("200 OK"), std::string::npos);
    close(fd);
  }
  // Idle after a whole request on a kept-alive connection.
  {
    int fd = connectTo(srv_.port());
    ASSERT_TRUE(sendText(fd, "GET /notes.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    bool closed = false;
    std::string got = readUntilClosed(fd, 5000, &closed);
    EXPECT_TRUE(closed) << "an idle kept-alive connection stays open";
    EXPECT_NE(got.find("hello"), std::string::npos) << got;
    close(fd);
  }
  auto ping = client().Get("/ping");
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->body, "ok");
}

TEST_F(ContentServer, OversizedHeadsAreRefused) {
  start();
  std::string many;
  // These 200 headers come to about 2 KB together, far less than the single 20000-byte header
  // below, so their refusal is about the number of headers and not their size.
  for (int i = 0; i < 200; ++i) many += "X-H" + std::to_string(i) + ": 1\r\n";
  struct Case { std::string target, headers; int status; };
  const Case cases[] = {
      {"/notes.txt", "X-Big: " + std::string(20000, 'a') + "\r\n", 431},
      {"/notes.txt?" + std::string(9000, 'q'), "", 414},
      {"/notes.txt", many, 431},
  };
  for (const Case& k : cases) {
    RawReply r = raw(srv_.port(), k.target, k.headers);
    EXPECT_EQ(r.status, k.status) << k.target.substr(0, 20) << " " << k.headers.substr(0, 20);
    EXPECT_EQ(r.body.find("hello"), std::string::npos);
  }
  // A head with no end at all, larger than the cap, is cut off too.
  int fd = connectTo(srv_.port());
  // The result is not checked, because the server may close before it has taken all 40000 bytes.
  sendText(fd, "GET /notes.txt HTTP/1.1\r\nX: " + std::string(40000, 'b'));
  bool closed = false;
  std::string got = readUntilClosed(fd, 5000, &closed);
  close(fd);
  EXPECT_TRUE(closed);
  EXPECT_NE(got.find(" 431 "), std::string::npos) << got.substr(0, 80);
  RawReply ok = raw(srv_.port(), "/notes.txt");
  EXPECT_EQ(ok.status, 200);
}

// No list of ranges makes the answer larger than the file and a little
// framing: overlapping and nearby parts are merged, long lists of distant
// parts get the whole file.
TEST_F(ContentServer, RangesAreMergedAndBounded) {
  // This is 1048576 bytes, so the suffix range "-1048576" below asks for exactly the whole file.
  const size_t n = 1 << 20;
  const std::string big = pattern(n, 5);
  writeFile(root_ / "vellora/Beats/big.mp3", big);
  start();
  // Joins the parts with commas: three parts made from i * 3 give "bytes=0-0,3-3,6-6".
  auto list = [](size_t count, auto part) {
    std::string s = "bytes=";
    for (size_t i = 0; i < count; ++i) s += (i ? "," : "") + part(i);
    return s;
  };
  const std::string N = std::to_string(n);
  struct Case {
    std::string name, range;
    int status;
    std::string contentRange;  // "" when not a single part
  };
  // The nearby single bytes lie three apart and end at 799 * 3 = 2397, so they are merged into
  // 0-2397, including bytes nobody asked for. At 1000 apart merging would send far too much and
  // 800 separate parts would need much framing, so the plain file with status 200 is expected.
  const Case cases[] = {
      {"800 overlapping", list(800, [](size_t i) { return std::to_string(i) + "-999999"; }), 206,
       "bytes 0-999999/" + N},
      {"800 whole-file", list(800, [](size_t) { return std::string("0-"); }), 206, "bytes 0-" + std::to_string(n - 1) + "/" + N},
      {"800 suffixes", list(800, [](size_t) { return std::string("-1048576"); }), 206, "bytes 0-" + std::to_string(n - 1) + "/" + N},
      {"800 nearby bytes", list(800, [](size_t i) { return std::to_string(i * 3) + "-" + std::to_string(i * 3); }), 206,
       "bytes 0-2397/" + N},
      {"800 distant bytes", list(800, [](size_t i) { return std::to_string(i * 1000) + "-" + std::to_string(i * 1000); }), 200, ""},
      {"overlapping pair", "bytes=0-9,5-20", 206, "bytes 0-20/" + N},
      {"past the end dropped", "bytes=0-9,2000000-3000000", 206, "bytes 0-9/" + N},
  };
  for (const Case& k : cases) {
    RawReply r = raw(srv_.port(), "/vellora/Beats/big.mp3", "Range: " + k.range + "\r\n");
    EXPECT_EQ(r.status, k.status) << k.name;
    // The 2048 bytes above the file size are the room left for part headers and boundaries.
    EXPECT_LE(r.body.size(), n + 2048) << k.name;
    EXPECT_EQ(r.contentLength, long(r.body.size())) << k.name;
    if (k.status == 200) {
      EXPECT_TRUE(r.body == big) << k.name;
    } else {
      EXPECT_EQ(headerValue(r.head, "Content-Range"), k.contentRange) << k.name;
      uint64_t a = 0, b = 0;
      // The expected header is read back to find the bytes to compare: "bytes 0-2397/..." gives 0
      // and 2397, both inclusive, hence 2398 bytes.
      ASSERT_EQ(std::sscanf(k.contentRange.c_str(), "bytes %lu-%lu", &a, &b), 2);
      EXPECT_TRUE(r.body == big.substr(a, b - a + 1)) << k.name;
    }
  }
  for (const char* bad : {"bytes=abc", "bytes=9-2", "bytes=2000000-"}) {
    RawReply r = raw(srv_.port(), "/vellora/Beats/big.mp3", std::string("Range: ") + bad + "\r\n");
    EXPECT_EQ(r.status, 416) << bad;
  }
  RawReply other = raw(srv_.port(), "/vellora/Beats/big.mp3", "Range: items=0-9\r\n");
  EXPECT_EQ(other.status, 200) << "another unit is ignored";

  // Distant parts come as multipart/byteranges, each with its own header.
  RawReply m = raw(srv_.port(), "/vellora/Beats/big.mp3", "Range: bytes=0-9,1000-1009,-10\r\n");
  ASSERT_EQ(m.status, 206);
  const std::string type = headerValue(m.head, "Content-Type");
  ASSERT_EQ(type.rfind("multipart/byteranges; boundary=", 0), 0u) << type;
  // In the body each boundary line starts with two dashes that are not part of the name given in
  // the header.
  const std::string boundary = "--" + type.substr(type.find('=') + 1);
  EXPECT_EQ(m.contentLength, long(m.body.size()));
  struct Part { size_t from, to; };
  size_t at = 0;
  for (const Part& p : {Part{0, 9}, Part{1000, 1009}, Part{n - 10, n - 1}}) {
    // The search continues from the previous part, so the parts have to come in the order in which
    // they were requested.
    at = m.body.find(boundary, at);
    ASSERT_NE(at, std::string::npos);
    const std::string want = "Content-Range: bytes " + std::to_string(p.from) + "-" + std::to_string(p.to) + "/" + N;
    size_t head = m.body.find(want, at);
    ASSERT_NE(head, std::string::npos) << want;
    // A blank line ends the part's own headers, and its data starts four characters after that
    // match.
    size_t data = m.body.find("\r\n\r\n", head) + 4;
    EXPECT_TRUE(m.body.compare(data, p.to - p.from + 1, big, p.from, p.to - p.from + 1) == 0) << p.from;
    at = data;
  }
  // The last boundary has two more dashes after it; without them a client could not tell a
  // finished body from one cut off between parts.
  EXPECT_NE(m.body.find(boundary + "--\r\n", at), std::string::npos);
}

TEST_F(ContentServer, KeepAliveAndPipelinedRequests) {
  start();
  int fd = connectTo(srv_.port());
  // The three requests go out together before any answer is read, so the server must keep what
  // follows the first head and answer in order. The last one asks for a close, which ends the
  // reading below.
  ASSERT_TRUE(sendText(fd,
                       "GET /ping HTTP/1.1\r\nHost: a\r\n\r\n"
                       "HEAD /notes.txt HTTP/1.1\r\nHost: a\r\n\r\n"
                       "GET /notes.txt HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
  bool closed = false;
  std::string all = readUntilClosed(fd, 5000, &closed);
  close(fd);
  EXPECT_TRUE(closed);
  size_t first = all.find("HTTP/1.1 200"), second = all.find("HTTP/1.1 200", first + 1),
         third = all.find("HTTP/1.1 200", second + 1);
  ASSERT_NE(third, std::string::npos) << all;
  EXPECT_NE(all.find("ok", first), std::string::npos);
  // The stretch between the second and third status lines is the reply to HEAD. A body there would
  // be taken by a client for the start of the next reply.
  EXPECT_EQ(all.substr(second, third - second).find("hello"), std::string::npos) << "HEAD sent a body";
  EXPECT_EQ(all.substr(all.size() - 5), "hello");
  // The library client reuses one connection for several requests.
  auto c = client();
  c.set_keep_alive(true);
  for (int i = 0; i < 3; ++i) {
    auto r = c.Get("/notes.txt");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "hello");
    EXPECT_EQ(r->get_header_value("Connection"), "keep-alive");
  }
}

TEST_F(ContentServer, CachingHeadersAndConditionalRequests) {
  start();
  auto c = client();
  auto r = c.Get("/vellora/Beats/ftb3.mp3");
  ASSERT_TRUE(r);
  const std::string etag = r->get_header_value("ETag"), modified = r->get_header_value("Last-Modified");
  EXPECT_FALSE(etag.empty());
  EXPECT_FALSE(modified.empty());
  EXPECT_EQ(r->get_header_value("Cache-Control"), "max-age=86400");
  struct Case { std::string headers; int status; size_t body; };
  // If-None-Match and If-Modified-Since avoid sending a file the client already has. If-Range
  // guards a resumed download: with the current tag the ten bytes come, with an old one the range
  // is ignored, so that parts of two versions are not joined.
  const Case cases[] = {
      {"If-None-Match: " + etag + "\r\n", 304, 0},
      {"If-None-Match: \"other\"\r\n", 200, song_.size()},
      {"If-Modified-Since: " + modified + "\r\n", 304, 0},
      {"Range: bytes=0-9\r\nIf-Range: " + etag + "\r\n", 206, 10},
      {"Range: bytes=0-9\r\nIf-Range: \"stale\"\r\n", 200, song_.size()},  // changed since: the whole file
  };
  for (const Case& k : cases) {
    RawReply x = raw(srv_.port(), "/vellora/Beats/ftb3.mp3", k.headers);
    EXPECT_EQ(x.status, k.status) << k.headers;
    EXPECT_EQ(x.body.size(), k.body) << k.headers;
  }
  struct Kind { const char* path; const char* cache; };
  for (const Kind& k : {Kind{"/ping", "no-store"}, Kind{"/feed", "no-cache"},
                        Kind{"/promo/api?action=GetMyAd&self=dazarezavod", "no-cache"}}) {
    auto x = c.Get(k.path);
    ASSERT_TRUE(x) << k.path;
    EXPECT_EQ(x->get_header_value("Cache-Control"), k.cache) << k.path;
  }
}

// --web: the browser build at "/", its files before the content's, each
// checked again on every load (a rebuilt game keeps its file names).
TEST_F(ContentServer, ServesTheBrowserBuildBesideTheContent) {
  const fs::path site = base_ / "site";
  writeFile(site / "index.html", "<canvas id=canvas></canvas>");
  // The length is given because the text starts with a zero byte; without it the string would end
  // there and be empty.
  writeFile(site / "vellora.wasm", std::string("\0asm\1\0\0\0", 8));
  writeFile(site / "vellora.js", "var Module;");
  // The content folder has a notes.txt too, holding "hello", so the reply shows which of the two
  // folders is searched first.
  writeFile(site / "notes.txt", "from the build");
  writeFile(base_ / "outside.js", "no");
  start({"--web", site.string()});
  auto c = client();
  struct Case { const char* path; int status; const char* type; std::string body; };
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8", "<canvas id=canvas></canvas>"},
      {"/vellora.wasm", 200, "application/wasm", std::string("\0asm\1\0\0\0", 8)},
      {"/vellora.js", 200, "text/javascript; charset=utf-8", "var Module;"},
      {"/notes.txt", 200, "text/plain; charset=utf-8", "from the build"},
      {"/vellora/puzzle/p1.png", 200, "image/png", pattern(2000, 3)},  // content still there
  };
  for (const Case& k : cases) {
    auto r = c.Get(k.path);
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, k.status) << k.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), k.type) << k.path;
    EXPECT_TRUE(r->body == k.body) << k.path;
  }
  auto wasm = c.Get("/vellora.wasm");
  ASSERT_TRUE(wasm);
  EXPECT_EQ(wasm->get_header_value("Cache-Control"), "no-cache");
  const std::string etag = wasm->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  // With no-cache the browser may keep its copy but has to ask before using it. The 304 with an
  // empty body is what makes that question cheap.
  RawReply same = raw(srv_.port(), "/vellora.wasm", "If-None-Match: " + etag + "\r\n");
  EXPECT_EQ(same.status, 304);
  EXPECT_TRUE(same.body.empty());
  EXPECT_NE(raw(srv_.port(), "/../outside.js").status, 200);
  EXPECT_NE(raw(srv_.port(), "/%2e%2e/outside.js").status, 200);
}

// The build's precompressed copies go out when the browser takes them; a
// range (a resumed download) is always of the plain bytes; versioned
// addresses are kept for good, the page and the service worker never.
TEST_F(ContentServer, BrowserBuildGoesOutCompressedAndVersioned) {
  const fs::path site = base_ / "site";
  writeFile(site / "index.html", "<p>page</p>");
  writeFile(site / "sw.js", "self;");
  writeFile(site / "vellora.js", "var Module = 1;");
  // The copies hold plain marker text, not compressed data, so the body of a reply tells which of
  // the three files was sent.
  writeFile(site / "vellora.js.br", "BROTLI-BYTES");
  writeFile(site / "vellora.js.gz", "GZIP-BYTES");
  writeFile(site / "core.data", "plain-data");
  writeFile(site / "core.data.gz", "GZ-DATA");
  writeFile(site / "manifest.webmanifest", "{}");
  start({"--web", site.string()});
  // Unlike headerValue() above, this one wants the exact spelling of the name. It gives an empty
  // string when the header is absent, which the cases with an empty coding rely on.
  auto header = [](const RawReply& r, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    const size_t at = r.head.find(key);
    if (at == std::string::npos) return std::string();
    const size_t from = at + key.size();
    return r.head.substr(from, r.head.find("\r\n", from) - from);
  };
  struct Case {
    const char* what;
    std::string target, headers;
    int status;
    std::string body, coding;
  } cases[] = {
      {"brotli first", "/vellora.js", "Accept-Encoding: gzip, deflate, br\r\n", 200, "BROTLI-BYTES", "br"},
      {"gzip when brotli is refused", "/vellora.js", "Accept-Encoding: gzip, br;q=0\r\n", 200, "GZIP-BYTES", "gzip"},
      {"plain without the header", "/vellora.js", "", 200, "var Module = 1;", ""},
      {"plain for identity", "/vellora.js", "Accept-Encoding: identity\r\n", 200, "var Module = 1;", ""},
      {"a range is of the plain file", "/vellora.js", "Accept-Encoding: br\r\nRange: bytes=4-9\r\n", 206, "Module", ""},
      {"only the copies there are", "/core.data", "Accept-Encoding: br, gzip\r\n", 200, "GZ-DATA", "gzip"},
  };
  // In the range case, bytes 4 to 9 of "var Module = 1;" are "Module", although the client also
  // takes brotli: offsets into a compressed copy would mean different bytes. A weight of q=0 means
  // the client refuses that coding.
  for (const Case& k : cases) {
    const RawReply r = raw(srv_.port(), k.target, k.headers);
    EXPECT_EQ(r.status, k.status) << k.what;
    EXPECT_EQ(r.body, k.body) << k.what;
    EXPECT_EQ(header(r, "Content-Encoding"), k.coding) << k.what;
    // Expected on the plain replies too, because a cache between the two must know that another
    // client could get different bytes from the same address.
    EXPECT_EQ(header(r, "Vary"), "Accept-Encoding") << k.what;
  }
  // Each coding has its own tag, so a cache never answers one with the other.
  const RawReply br = raw(srv_.port(), "/vellora.js", "Accept-Encoding: br\r\n");
  const RawReply plain = raw(srv_.port(), "/vellora.js");
  EXPECT_NE(header(br, "ETag"), header(plain, "ETag"));
  EXPECT_EQ(raw(srv_.port(), "/vellora.js", "If-None-Match: " + header(plain, "ETag") + "\r\n").status, 304);

  // 31536000 seconds are 365 days. The version in the address makes this possible, since a new
  // build is asked for under a new one. The service worker and the page stay at no-cache even with
  // a version, or a browser would not learn of a new build.
  EXPECT_EQ(header(raw(srv_.port(), "/vellora.js?v=abc123"), "Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(header(raw(srv_.port(), "/vellora.js"), "Cache-Control"), "no-cache");
  EXPECT_EQ(header(raw(srv_.port(), "/sw.js?v=abc123"), "Cache-Control"), "no-cache");
  EXPECT_EQ(header(raw(srv_.port(), "/?v=abc123"), "Cache-Control"), "no-cache");
  EXPECT_EQ(header(raw(srv_.port(), "/manifest.webmanifest"), "Content-Type"), "application/manifest+json");
  EXPECT_EQ(header(raw(srv_.port(), "/core.data"), "Content-Type"), "application/octet-stream");
}

// Clients that ask for a large file and then read nothing hold workers; at
// the limit the one stalled longest gives way to a new client.
TEST_F(ContentServer, StalledReadersGiveWayAtTheLimit) {
  // 8 MB is far more than the 4096-byte receive buffers asked for below and the server's own send
  // buffer take up, so each download stalls with most of the file unsent.
  writeFile(root_ / "vellora/Beats/huge.mp3", pattern(8 << 20, 6));
  start({"--max-connections", "4"});
  Held stalled;
  for (int i = 0; i < 4; ++i) {
    int fd = connectTo(srv_.port(), 4096);
    ASSERT_GE(fd, 0);
    stalled.fds.push_back(fd);
    ASSERT_TRUE(sendText(fd, "GET /vellora/Beats/huge.mp3 HTTP/1.1\r\nHost: a\r\n\r\n"));
  }
  // Waiting for the first bytes makes sure that the four places are really taken by downloads
  // before the new client tries.
  for (int fd : stalled.fds) {  // every download has begun
    pollfd pfd{fd, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 5000), 1);
  }
  // Until the stalled writers are old enough the server may answer "busy";
  // within a few seconds the check must get through.
  bool answered = false;
  for (int i = 0; i < 50 && !answered; ++i) {
    RawReply r = raw(srv_.port(), "/ping");
    answered = r.status == 200 && r.body == "ok";
    if (!answered) {
      // 503 is a busy answer, and 0 means that raw() got no complete reply. Anything else is a
      // failure even if a later try succeeds. The pauses add up to 5 s at most.
      EXPECT_TRUE(r.status == 503 || r.status == 0) << r.status;
      usleep(100000);
    }
  }
  EXPECT_TRUE(answered);
}

// Threads and descriptors of the running server, from /proc.
struct Footprint {
  // A value of -1 means not measured, so a default Footprint does not equal that of a running
  // process.
  int threads = -1, fds = -1;
};
Footprint footprintOf(pid_t pid) {
  Footprint f;
  std::istringstream st(readFile("/proc/" + std::to_string(pid) + "/status"));
  // "Threads:" has eight characters, and atoi skips the blank space before the number.
  for (std::string l; std::getline(st, l);)
    if (l.rfind("Threads:", 0) == 0) f.threads = std::atoi(l.c_str() + 8);
  // With an error code, a process that has gone ends the count instead of throwing an exception.
  std::error_code ec;
  f.fds = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    ++f.fds;
  return f;
}

// Slow readers make the server take more workers; once they are gone it
// goes back to what it had at rest, threads and descriptors alike.
TEST_F(ContentServer, ThreadsAndDescriptorsReturnToRestAfterLoad) {
  writeFile(root_ / "vellora/Beats/huge.mp3", pattern(4 << 20, 6));
  start();
  ASSERT_TRUE(client().Get("/ping"));
  // The server may answer before all of its resting threads have started:
  // rest is the footprint once it has stopped changing.
  Footprint rest = footprintOf(srv_.pid());
  // Rest is reached after ten equal samples in a row, 20 ms apart; any change starts the count
  // again. The loop ends after 500 samples, about 10 s, even if the numbers never settle.
  for (int same = 0, i = 0; same < 10 && i < 500; ++i) {
    usleep(20000);
    const Footprint now = footprintOf(srv_.pid());
    same = now.threads == rest.threads && now.fds == rest.fds ? same + 1 : 0;
    rest = now;
  }
  ASSERT_GT(rest.threads, 0);
  {
    // The block decides when the readers go: their connections close at its end, after the busy
    // figures are taken and before the wait for the return to rest.
    Held readers;
    for (int i = 0; i < 300; ++i) {
      int fd = connectTo(srv_.port(), 4096);
      ASSERT_GE(fd, 0);
      readers.fds.push_back(fd);
      ASSERT_TRUE(sendText(fd, "GET /vellora/Beats/huge.mp3 HTTP/1.1\r\nHost: a\r\n\r\n"));
    }
    // Wait until the downloads are under way: the server has grown.
    Footprint busy;
    for (int i = 0; i < 100; ++i) {
      busy = footprintOf(srv_.pid());
      // Each held connection costs the server a descriptor, so 300 more than at rest means that
      // all of them have been accepted.
      if (busy.fds >= rest.fds + 300 && busy.threads > rest.threads) break;
      usleep(50000);
    }
    EXPECT_GE(busy.fds, rest.fds + 300);
    EXPECT_GT(busy.threads, rest.threads) << "slow readers are served side by side";
    std::cout << "[ figure ] 300 slow readers: " << busy.threads << " threads, " << busy.fds << " descriptors (rest "
              << rest.threads << ", " << rest.fds << ")\n";
  }
  // Starts at -1, which cannot equal the thread count at rest, so the loop below measures at least
  // once. It allows the server about 10 s to shrink.
  Footprint after;
  // (The first check's connection may still have been open at rest.)
  for (int i = 0; i < 200 && !(after.threads == rest.threads && after.fds <= rest.fds); ++i) {
    usleep(50000);
    after = footprintOf(srv_.pid());
  }
  EXPECT_EQ(after.threads, rest.threads);
  EXPECT_LE(after.fds, rest.fds);
  auto ping = client().Get("/ping");
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->body, "ok");
}

// The game's settings look for the server on port 8642, so that is where it
// listens unless told otherwise.
TEST(ContentServerCli, ListensOnTheGamesPortByDefault) {
  const fs::path root = fs::temp_directory_path() / ("vellora-server-default-" + std::to_string(::getpid()));
  const fs::path log = root.parent_path() / (root.filename().string() + ".log");
  fs::create_directories(root);
  bool taken = false;
  {
    // Declared inside the block so that the server has stopped before its folder and log are
    // deleted.
    Server s;
    if (!s.start(root, {}, log, false)) {
      // A failed start has two possible reasons. If something answers HTTP on the port, whatever
      // the status, another server holds it and the test is skipped; otherwise the failure belongs
      // to this server.
      httplib::Client probe("127.0.0.1", 8642);
      probe.set_connection_timeout(1, 0);
      taken = bool(probe.Get("/"));
      if (!taken) ADD_FAILURE() << "did not start on the default port";
    } else {
      EXPECT_EQ(s.port(), 8642);
    }
  }
  // Cleaned up before a skip, which returns at once.
  fs::remove_all(root);
  fs::remove(log);
  if (taken) GTEST_SKIP() << "port 8642 is taken by another server on this machine";
}

TEST(ContentServerCli, RefusesBadArguments) {
  auto run = [](const std::string& args) {
    // The quotes keep a build path with spaces in one piece for the shell. Output is discarded
    // because the exit status is all that is compared.
    std::string cmd = "'" + std::string(VELLORA_BUILD_DIR) + "/content-server' " + args + " >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    // system() returns a wait status, not the exit code itself. A process ended by a signal gives
    // -1, which cannot be mistaken for the expected 2.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  // Each call breaks one rule: a folder that does not exist, no folder given, a port above 65535,
  // a failure rule without a status, and an unknown flag.
  EXPECT_EQ(run("--root /no/such/folder --port 0"), 2);
  EXPECT_EQ(run("--port 0"), 2);
  EXPECT_EQ(run("--root /tmp --port 70000"), 2);
  EXPECT_EQ(run("--root /tmp --port 0 --fail nope"), 2);
  EXPECT_EQ(run("--root /tmp --port 0 --bogus"), 2);
}

}  // namespace
