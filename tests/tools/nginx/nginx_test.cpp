// The stock-nginx configuration in tools/nginx, started with its run.sh on a
// free loopback port: it answers as the content server does, request for
// request, and the game's downloads work against it end to end. Each check
// runs on both servers side by side.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "economy/ads_network.h"
#include "engine/core/engine.h"
#include "engine/net/loopback_port.h"
#include "engine/render/texture.h"
#include "engine/ui/alerts.h"
#include "engine/ui/graphics.h"
#include "engine/platform/leaderboard_client.h"
#include "engine/platform/recording_services.h"
#include "engine/ui/widgets.h"
#include "gallery/gallery.h"
#include "games/beat/feel_the_beat.h"
#include "games/faces/faces.h"
#include "hub_fixture.h"
#include "promo/my_promotion.h"

namespace fs = std::filesystem;

namespace {

using vellora::LocalContentServer;
using vellora::TestApp;

const std::string kBuild = VELLORA_BUILD_DIR;
// The served tree lies inside the build folder, so CMakeCache.txt is one step above it. The path
// checks below rely on that.
const std::string kServed = kBuild + "/served";

// Gives the first of these paths that can be executed, or an empty string, which the tests take as
// a reason to skip. PATH is not searched.
std::string NginxBinary() {
  for (const char* p : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so `logs()` works
// even if nginx never wrote one of its logs.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// nginx from tools/nginx/run.sh, in the foreground, with a prefix folder of
// its own; stopped (and the folder removed) at the end.
class NginxServer {
 public:
  // leaderboard: HOST:PORT of the service proxied under /lb/ (empty: the default).
  explicit NginxServer(long rate = 0, std::string leaderboard = "") : leaderboard_(std::move(leaderboard)) {
    // The port is free when picked; another process could take it before
    // nginx binds, so a failed start tries another.
    for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) Start(rate);
  }
  // nginx is stopped first because it works in this folder. The error code keeps a failed removal
  // from throwing out of the destructor, and the prefix is empty if the folder could not be made.
  ~NginxServer() {
    Stop();
    std::error_code ec;
    if (!prefix_.empty()) fs::remove_all(prefix_, ec);
  }
  // The port is set only after /ping has answered 200, so this means nginx is serving and not
  // merely started.
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string logs() const { return ReadFile(prefix_ / "run.log") + ReadFile(prefix_ / "error.log"); }

 private:
  // One attempt: picks a port, runs run.sh in a child process and asks for /ping until it answers.
  // Success is shown by `port_` being set. A failure returns silently, and the constructor decides
  // whether to try again.
  void Start(long rate) {
    // Ends an nginx from an earlier attempt that ran but never answered. On the first attempt
    // there is nothing to stop.
    Stop();
    // Later attempts use the same folder, and run.log is opened for appending, so `logs()` shows
    // the output of all of them.
    if (prefix_.empty()) {
      std::string tmpl = (fs::temp_directory_path() / "vellora-nginx-test-XXXXXX").string();
      // mkdtemp writes the chosen name over the X's, so it needs a string it can change.
      if (!mkdtemp(tmpl.data())) return;
      prefix_ = tmpl;
    }
    const int port = ve::FreeLoopbackPort();
    std::vector<std::string> args = {"/bin/bash",   std::string(VELLORA_SOURCE_DIR) + "/tools/nginx/run.sh",
                                     "--root",      kServed,
                                     "--port",      std::to_string(port),
                                     "--prefix",    prefix_.string(),
                                     "--rate",      std::to_string(rate)};
    if (!leaderboard_.empty()) {
      args.push_back("--leaderboard");
      args.push_back(leaderboard_);
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must not change or go away before execv.
    // The list is built before the fork, so little is left to do in the child.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = (prefix_ / "run.log").string();
    pid_ = fork();
    if (pid_ == 0) {
      // nginx goes when the test does, even one that crashes.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      execv(argv[0], argv.data());
      // Reached only if execv failed. _exit leaves without flushing the buffers or running the
      // exit handlers copied from the test program. The parent then sees the child end and gives
      // up this attempt.
      _exit(127);
    }
    if (pid_ < 0) {
      pid_ = -1;
      return;
    }
    // Up when it answers the connection check; failed when it ends first.
    for (int i = 0; i < 200; ++i) {
      int st = 0;
      // With WNOHANG this gives the pid only if the child has ended, and clears it away as well.
      // The number may then be used by another process, so it is forgotten at once.
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      httplib::Client c("127.0.0.1", port);
      // 200000 microseconds, a fifth of a second for each try.
      c.set_connection_timeout(0, 200000);
      if (auto r = c.Get("/ping"); r && r->status == 200) {
        port_ = port;
        return;
      }
      // 200 rounds of 25 ms are at least five seconds. If they run out, the child is still alive
      // with `pid_` set, and the next Stop() ends it.
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  void Stop() {
    // This guard matters: kill() with -1 would signal every process the user may signal, and -1 is
    // the value for "no child" here.
    if (pid_ <= 0) return;
    kill(pid_, SIGQUIT);  // graceful: workers finish, then the master exits
    // Gives nginx about five seconds to finish by itself before it is killed outright.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid_, SIGKILL);
    // Waits without WNOHANG, since a killed process is sure to end, and leaves no zombie behind.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  fs::path prefix_;
  std::string leaderboard_;
  // -1 when there is no child to stop. It is reset wherever the child has been waited for.
  pid_t pid_ = -1;
  int port_ = 0;
};

// One or two files from each served folder stand for the tree, so a build without the content
// leads to a skip and not to a row of failures.
bool ServedTreeBuilt() {
  for (const char* p : {"/vellora/Beats/ftb6.mp3", "/vellora/puzzle/pz0.jpg", "/vellora/rewards/rw0.jpg",
                        "/vellora/gallery/count.txt", "/promo/list.json", "/news/feed.rss"})
    if (!fs::exists(kServed + p)) return false;
  return true;
}

// ---- the same answers ----

class NginxLikeContentServer : public ::testing::Test {
 protected:
  // What the machine or the build lacks is a skip; a server that does not start although it could
  // is a failure, shown with nginx's own output. A skip or failed assertion here also keeps the
  // test body from running.
  void SetUp() override {
    if (NginxBinary().empty()) GTEST_SKIP() << "nginx is not installed (scripts/packages.txt lists it)";
    if (!ServedTreeBuilt()) GTEST_SKIP() << "the served tree is not in this build";
    ASSERT_TRUE(cs.ok());
    nginx = std::make_unique<NginxServer>();
    ASSERT_TRUE(nginx->ok()) << nginx->logs();
  }
  LocalContentServer cs;
  std::unique_ptr<NginxServer> nginx;
};

// Sends the same requests to the content server (`a`) and nginx (`b`). Each status is checked
// against the table, then the headers and bodies against each other, so a change made to one
// server alone shows up here.
TEST_F(NginxLikeContentServer, AnswersMatchRequestForRequest) {
  const size_t songSize = fs::file_size(kServed + "/vellora/Beats/ftb6.mp3");
  const std::string N = std::to_string(songSize);
  httplib::Client a("127.0.0.1", cs.port()), b("127.0.0.1", nginx->port());
  // The tag is taken from the content server and sent to both. nginx answers it with 304 only if
  // it makes the very same tag for the file.
  auto etagOf = [&](const std::string& path) {
    auto r = a.Get(path.c_str());
    return r ? r->get_header_value("ETag") : std::string();
  };
  const std::string songEtag = etagOf("/vellora/Beats/ftb6.mp3");
  ASSERT_FALSE(songEtag.empty());
  struct Case {
    std::string path;
    httplib::Headers headers;
    int status;
  };
  // The range cases cover the edges: 10-19 is ten bytes, -7 the last seven, a range that runs 500
  // past the end is cut to the last five, and one that starts at the file's size is a 416. A stale
  // If-Range makes the server ignore the range and send the whole file with 200.
  const Case cases[] = {
      {"/vellora/Beats/ftb6.mp3", {}, 200},
      {"/vellora/puzzle/pz0.jpg", {}, 200},
      {"/vellora/rewards/rw0.jpg", {}, 200},
      {"/vellora/gallery/count.txt", {}, 200},
      {"/vellora/gallery/glr_0_thumb.jpg", {}, 200},
      {"/promo/banner0.png", {}, 200},
      {"/news/n0.html", {}, 200},
      {"/news/feed.rss", {}, 200},
      {"/promo/list.json", {}, 200},
      {"/feed", {}, 200},
      {"/feed/", {}, 200},
      {"/promo/api?action=GetMyAd&self=dazarezavod", {}, 200},
      {"/anything?x=1&action=GetMyAd&self=dazarezavod", {}, 200},
      {"/ping", {}, 200},
      {"/vellora/Beats/ftb6.mp3", {{"Range", "bytes=10-19"}}, 206},
      {"/vellora/Beats/ftb6.mp3", {{"Range", "bytes=-7"}}, 206},
      {"/vellora/Beats/ftb6.mp3", {{"Range", "bytes=" + std::to_string(songSize - 5) + "-" + std::to_string(songSize + 500)}}, 206},
      {"/vellora/Beats/ftb6.mp3", {{"Range", "bytes=" + N + "-"}}, 416},
      {"/vellora/Beats/ftb6.mp3", {{"If-None-Match", songEtag}}, 304},
      {"/vellora/Beats/ftb6.mp3", {{"Range", "bytes=0-9"}, {"If-Range", "\"stale\""}}, 200},
      {"/vellora/Beats/ftb6.mp3", {{"Range", "bytes=0-9"}, {"If-Range", songEtag}}, 206},
      {"/vellora/Beats/ftb99.mp3", {}, 404},
      {"/vellora/Beats/", {}, 404},
      {"/promo/api?action=GetMyAd&self=someoneelse", {}, 404},
  };
  const char* fields[] = {"Content-Type", "Content-Length", "Content-Range", "Cache-Control",
                          "ETag",         "Last-Modified",  "Accept-Ranges"};
  for (const Case& k : cases) {
    auto x = a.Get(k.path.c_str(), k.headers);
    auto y = b.Get(k.path.c_str(), k.headers);
    ASSERT_TRUE(x && y) << k.path;
    EXPECT_EQ(x->status, k.status) << k.path << " content server";
    EXPECT_EQ(y->status, k.status) << k.path << " nginx";
    // 416 is let through for its Content-Range, which is the one header compared for it.
    if (k.status >= 400 && k.status != 416) continue;  // error pages are worded differently
    for (const char* f : fields) {
      if (k.status == 416 && std::string(f) != "Content-Range") continue;
      if (k.status == 304 && std::string(f) == "Content-Length") continue;
      // nginx names its ranges only on whole answers.
      if (k.status != 200 && std::string(f) == "Accept-Ranges") continue;
      // A header absent on both sides compares as two empty strings and passes.
      EXPECT_EQ(x->get_header_value(f), y->get_header_value(f)) << k.path << " " << f;
    }
    if (k.status != 416) {
      // Compared with == inside EXPECT_TRUE so that a difference does not print a whole song or
      // picture.
      EXPECT_TRUE(x->body == y->body) << k.path;
    }
  }

  // Neither lets a path out of the served tree (the build folder is above it).
  for (const char* t : {"/../CMakeCache.txt", "/%2e%2e/CMakeCache.txt", "/vellora/..%2f..%2fCMakeCache.txt"}) {
    // The paths try a plain "..", encoded dots and encoded slashes. Any refusal will do, so the
    // status is only checked to be 400 or more, and the body must hold nothing of the CMake cache.
    for (httplib::Client* c : {&a, &b}) {
      auto r = c->Get(t);
      ASSERT_TRUE(r) << t;
      EXPECT_GE(r->status, 400) << t;
      EXPECT_EQ(r->body.find("CMAKE"), std::string::npos) << t;
    }
  }
}

TEST_F(NginxLikeContentServer, HostileClientsAreBoundedOnBoth) {
  const size_t songSize = fs::file_size(kServed + "/vellora/Beats/ftb6.mp3");
  std::string overlapping = "bytes=";
  // Builds "bytes=0-,1-,2-" and so on up to "799-". Each range asks for nearly the whole song, so
  // serving all of them would send it about 800 times over.
  for (int i = 0; i < 800; ++i) overlapping += (i ? "," : "") + std::to_string(i) + "-";
  for (int port : {cs.port(), nginx->port()}) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(5, 0);
    auto r = c.Get("/vellora/Beats/ftb6.mp3", {{"Range", overlapping}});
    ASSERT_TRUE(r) << port;
    // Ignoring the ranges or serving a part are both fine. What counts is the size: at most the
    // song and 2048 bytes more.
    EXPECT_TRUE(r->status == 200 || r->status == 206) << r->status;
    EXPECT_LE(r->body.size(), songSize + 2048) << "port " << port;

    // 200 idle holders, half of them with half a head: a fresh check is answered.
    std::vector<int> held;
    for (int i = 0; i < 200; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(uint16_t(port));
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // The odd ones send a head without its closing blank line, so the server has to keep waiting
      // for the rest. The even ones send nothing.
      if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && i % 2) {
        const std::string half = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        send(fd, half.data(), half.size(), MSG_NOSIGNAL);
      }
      held.push_back(fd);
    }
    auto ping = c.Get("/ping");
    EXPECT_TRUE(ping && ping->body == "ok") << "port " << port;
    // Closed only after the check, because the connections must still be held while /ping is asked
    // for.
    for (int fd : held) close(fd);
  }
}

// Requests that could be read two ways (smuggling) or break the rules of a
// head: both servers refuse them with the same status and answer nothing
// more on that connection, so no second request hides in a body.
TEST_F(NginxLikeContentServer, AmbiguousHeadsAreRefusedAlike) {
  // A valid request of 31 bytes put behind a doubtful one. With the lengths 0 and 44, a server
  // that believes the 0 would answer it as a second request, while one that believes the 44 would
  // take it for body.
  const std::string next = "GET /ping HTTP/1.1\r\nHost: a\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  // The case with the NUL gives its length of 41 bytes, because a string made from the bare
  // literal would end at the NUL. The unknown coding is the one case with 501: the head is clear,
  // but the coding is not supported.
  const Case cases[] = {
      {"two Content-Length", "GET /ping HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\nContent-Length: 44\r\n\r\n" + next, 400},
      {"the same Content-Length twice", "GET /ping HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 400},
      {"Content-Length then Transfer-Encoding",
       "GET /ping HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + next, 400},
      {"Transfer-Encoding then Content-Length",
       "GET /ping HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n0\r\n\r\n" + next, 400},
      {"an unknown transfer coding", "GET /ping HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"HTTP/1.1 without Host", "GET /ping HTTP/1.1\r\n\r\n", 400},
      {"two Host headers", "GET /ping HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"NUL in a header value", std::string("GET /ping HTTP/1.1\r\nHost: a\r\nX-A: a\0b\r\n\r\n", 41), 400},
      {"a control byte in the target", "GET /x\x1by HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"a folded header line", "GET /ping HTTP/1.1\r\nHost: a\r\nX-A: a\r\n b\r\n\r\n", 400},
  };
  for (const Case& k : cases) {
    for (int port : {cs.port(), nginx->port()}) {
      // A plain socket, so that the bytes go out exactly as written; an HTTP client builds its own
      // heads.
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(uint16_t(port));
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
      ASSERT_EQ(send(fd, k.bytes.data(), k.bytes.size(), MSG_NOSIGNAL), ssize_t(k.bytes.size()));
      std::string got;
      char buf[4096];
      timeval tv{3, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      // Reads until the server closes, or until three seconds pass without data. What came by then
      // is judged below.
      for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, size_t(n));
      close(fd);
      const char* who = port == cs.port() ? " content server" : " nginx";
      EXPECT_EQ(got.rfind("HTTP/1.1 " + std::to_string(k.status) + " ", 0), 0u) << k.name << who << ": " << got.substr(0, 40);
      // "HTTP/1.1" is eight characters long, so the search from 8 skips the first status line and
      // finds only another one.
      EXPECT_EQ(got.find("HTTP/1.1", 8), std::string::npos) << k.name << who << ": a second answer";
    }
  }
  // A 304 carries no length on either (a length there would describe a body that is not sent).
  for (int port : {cs.port(), nginx->port()}) {
    httplib::Client c("127.0.0.1", port);
    auto first = c.Get("/vellora/rewards/rw0.jpg");
    ASSERT_TRUE(first);
    // Each server gets back the tag it gave itself, so this checks the form of a 304 and not
    // whether the tags agree.
    auto again = c.Get("/vellora/rewards/rw0.jpg", {{"If-None-Match", first->get_header_value("ETag")}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_FALSE(again->has_header("Content-Length")) << "port " << port;
  }
}

// Paths go into the configuration's quoted strings: anything that could
// end a string or start a variable there is refused, not written.
TEST(NginxRunScript, RefusesWhatWouldBreakTheConfiguration) {
  if (NginxBinary().empty()) GTEST_SKIP() << "nginx is not installed (scripts/packages.txt lists it)";
  std::string tmpl = (fs::temp_directory_path() / "vellora-nginx-args-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path base = tmpl;
  // The name holds a quote, a semicolon and a dollar sign. The folder is really made, so a refusal
  // cannot be put down to a missing root.
  const fs::path odd = base / "a\"b;$x";
  fs::create_directories(odd);
  // Gives the script's exit status, or -1 if it did not exit normally. Callers put paths in single
  // quotes so that the shell passes a name such as the one above on unchanged.
  auto run = [&](const std::string& args) {
    const std::string cmd = "bash '" + std::string(VELLORA_SOURCE_DIR) + "/tools/nginx/run.sh' " + args + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  const std::string prefix = "--prefix '" + (base / "p").string() + "' ";
  // Exit status 2 stands for refused arguments: a root with special characters, a port above
  // 65535, a rate that is no number and an unknown option.
  EXPECT_EQ(run(prefix + "--root '" + odd.string() + "' --check"), 2);
  EXPECT_EQ(run(prefix + "--root '" + kServed + "' --port 70000 --check"), 2);
  EXPECT_EQ(run(prefix + "--root '" + kServed + "' --rate fast --check"), 2);
  EXPECT_EQ(run(prefix + "--root '" + kServed + "' --bogus"), 2);
  // Has to come before the accepted run below, which uses the same prefix folder.
  EXPECT_FALSE(fs::exists(base / "p" / "nginx.conf")) << "a refused run wrote a configuration";
  EXPECT_EQ(run(prefix + "--root '" + kServed + "' --check"), 0) << "the configuration itself is valid";
  fs::remove_all(base);
}

// ---- the game's downloads ----

enum class Kind { ContentServer, Nginx };

class Downloads : public ::testing::TestWithParam<Kind> {
 protected:
  // Only the checks are done here. The server is started by each test through Start(), because the
  // tests need different rates.
  void SetUp() override {
    if (GetParam() == Kind::Nginx && NginxBinary().empty())
      GTEST_SKIP() << "nginx is not installed (scripts/packages.txt lists it)";
    if (!ServedTreeBuilt()) GTEST_SKIP() << "the served tree is not in this build";
  }
  // Starts the server (bodies throttled to `rate` bytes a second when > 0)
  // and a game pointed at it.
  void Start(long rate = 0) {
    // nginx is given its rate when it starts, the content server by a control request afterwards.
    // The assertions here leave only Start(), which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    if (GetParam() == Kind::Nginx) {
      nginx_ = std::make_unique<NginxServer>(rate);
      ASSERT_TRUE(nginx_->ok()) << nginx_->logs();
      url_ = nginx_->url();
    } else {
      cs_ = std::make_unique<LocalContentServer>();
      ASSERT_TRUE(cs_->ok());
      if (rate > 0) {
        ASSERT_TRUE(cs_->Control("rate=" + std::to_string(rate)));
      }
      url_ = cs_->url();
    }
    TestApp::Options o;
    // The address goes into the options before the game is made, so the server must already be up
    // at this point.
    o.content_url = url_;
    app = std::make_unique<TestApp>(o);
  }
  // Loopback transfers run in real time: each frame gives them a moment.
  bool Until(const std::function<bool()>& done, int max_frames = 20000) {
    // Looks before each frame and once more after the last, so a condition met by the final frame
    // still counts. The pause makes 20000 frames last at least ten seconds.
    for (int i = 0; i < max_frames; ++i) {
      if (done()) return true;
      app->Frames(1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
  }

  std::unique_ptr<TestApp> app;

 private:
  std::unique_ptr<LocalContentServer> cs_;
  std::unique_ptr<NginxServer> nginx_;
  std::string url_;
};

TEST_P(Downloads, RewardPhotoIsShownAndSaved) {
  ASSERT_NO_FATAL_FAILURE(Start());
  hubtest::SeedPlayer(*app, true);
  hubtest::OpenHub(*app);
  hubtest::CloseDaily(*app);
  auto* missions = hubtest::Missions(*app);
  ASSERT_NE(missions, nullptr);
  // Index 2 here is the entry tapped as Mission2 below.
  ASSERT_TRUE(missions->AMissionCompleted(missions->myMissionGameID[2]));
  hubtest::OpenHub(*app);
  ASSERT_TRUE(app->Tap("BtnDaily"));
  ASSERT_TRUE(app->Tap("Mission2"));
  auto* dd = hubtest::Daily(*app);
  // Waits for both, the photo being loaded and its view being shown, since the texture is read
  // right after.
  ASSERT_TRUE(Until([&] { return dd->PhotoReady() && app->Shown("RewardPhoto"); }, 5000));
  EXPECT_EQ(app->alerts().Count(), 0u);
  EXPECT_GT(dd->currentTexture->width(), 0);
  // Saving brings up an alert, and its first button is pressed before the file is looked for.
  ASSERT_TRUE(app->Tap("Save"));
  app->alerts().Press(0);
  const fs::path saved = fs::path(app->picturesDir()) / "202612232.jpg";
  ASSERT_TRUE(fs::exists(saved));
  // A size above 1000 bytes rules out an empty or cut-off file without fixing how the picture is
  // encoded.
  EXPECT_GT(fs::file_size(saved), 1000u);
}

TEST_P(Downloads, PuzzlePhotoIsCachedAndShown) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(app->Load("GM10"));
  app->Frames(1);
  auto* play = app->engine().FindComponent<vellora::ENL_Play>();
  ASSERT_NE(play, nullptr);
  // `canTap` is the signal that the photo is in place; the cached file and the texture are checked
  // only after it.
  ASSERT_TRUE(Until([&] { return play->canTap; }, 5000));
  EXPECT_FALSE(app->alerts().IsShowing());
  const std::string cached = vellora::MyUtils::NameOfCacheFolder() + "pz0.jpg";
  ASSERT_TRUE(fs::exists(cached));
  // The cache must hold the served bytes unchanged, not a picture that was decoded and written
  // again.
  EXPECT_EQ(ReadFile(cached), ReadFile(kServed + "/vellora/puzzle/pz0.jpg"));
  EXPECT_NE(play->thePhoto->texture, nullptr);
}

TEST_P(Downloads, BeatSongDownloadsWithProgress) {
  ASSERT_NO_FATAL_FAILURE(Start(400000));  // slow enough to see the bar move
  ve::GameObject& gw = app->engine().CreateObject("Adnetworks");
  // The object is made before GM11 is loaded and has to outlive that change of scene.
  app->engine().DontDestroyOnLoad(gw);
  gw.AddComponent<vellora::AdsNetwork>();
  // With no rewarded ad ready, the "YEAH" below is expected to lead straight to the download
  // dialog.
  app->adverts().SetRewardedReady(false);
  app->Frames(1);
  ASSERT_TRUE(app->Load("GM11"));
  auto* lib = app->engine().FindComponent<vellora::FTBSongLib>(true);
  ASSERT_NE(lib, nullptr);
  ASSERT_TRUE(Until([&] { return app->Shown("_CTNList"); }, 5000)) << "the connection check never passed";
  lib->PickASong(6);
  ASSERT_TRUE(app->alerts().IsShowing());
  app->alerts().Press(0);  // "YEAH"
  ASSERT_TRUE(app->Shown("_DownloadDialog"));
  float seen_mid = 0;
  // Samples the bar on each frame and remembers the last value between 1.5 and 9.5. If it jumped
  // from start to end, `seen_mid` would stay 0 and the check below would fail. The high frame
  // limit allows for the slowed transfer.
  ASSERT_TRUE(Until([&] {
    const float v = lib->_DProgress->value();
    if (v > 1.5f && v < 9.5f) seen_mid = v;
    return !lib->downloading();
  }, 200000));
  EXPECT_GT(seen_mid, 1.5f) << "the bar should pass through the middle";
  EXPECT_FALSE(app->alerts().IsShowing());
  const std::string song = app->app().gameSettings().data_dir + "/FeelTheBeat/ftb6.mp3";
  ASSERT_TRUE(fs::exists(song));
  EXPECT_EQ(ReadFile(song), ReadFile(kServed + "/vellora/Beats/ftb6.mp3"));
  // The .part file must be gone once the song stands under its final name.
  EXPECT_FALSE(fs::exists(song + ".part"));
}

TEST_P(Downloads, GalleryGridAndFullPhoto) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(app->Load("Gallery"));
  app->Frames(1);
  auto* glr = app->engine().FindComponent<vellora::GLRControl>();
  ASSERT_NE(glr, nullptr);
  // The grid being shown is not enough, as the loading sign may still be over it.
  ASSERT_TRUE(Until([&] { return app->Shown("_CTNGallery") && !app->Shown("_Loading"); }));
  EXPECT_EQ(glr->totalPhotoOnline, std::stoi(ReadFile(kServed + "/vellora/gallery/count.txt")));
  const int n = static_cast<int>(glr->_GITems.size());
  // Thumbnails arrive one by one, so this waits until the last slot has its own showing.
  ASSERT_TRUE(Until([&] {
    for (int i = 0; i < n; ++i)
      if (!glr->_GITems[i]->theThumbnail->gameObject().activeInHierarchy()) return false;
    return true;
  }));
  EXPECT_NE(glr->_GITems[0]->theThumbnail->texture, nullptr);
  ASSERT_TRUE(app->Tap("Slot0"));
  ASSERT_TRUE(Until([&] { return glr->_FullPhoto->gameObject().activeSelf(); }));
  // Slot0 shows the photo with the highest index: with 12 photos online it loads number 11.
  EXPECT_NE(glr->_LoadedPhoto[glr->totalPhotoOnline - 1], nullptr);
  EXPECT_FALSE(app->alerts().IsShowing());
}

TEST_P(Downloads, PromotionAndNewsFillTheBanners) {
  ASSERT_NO_FATAL_FAILURE(Start());
  hubtest::SeedPlayer(*app, true);
  hubtest::OpenHub(*app);
  hubtest::CloseDaily(*app);
  ve::GameObject* o = app->engine().FindAny(vellora::MyCommon::_PromoObjectName);
  ASSERT_NE(o, nullptr);
  auto* p = o->GetComponent<vellora::MyPromotion>();
  ASSERT_NE(p, nullptr);
  // Both lists being read is not enough: their pictures are loaded separately, and the first one
  // is checked below.
  ASSERT_TRUE(Until([&] { return p->crossDone() && p->newsDone() && p->photoLoadsRunning() == 0; }, 4000));
  EXPECT_TRUE(p->_initedCross);
  EXPECT_TRUE(p->_initedNews);
  // The four games and six news items are what the served list and feed must yield, so a change to
  // that content changes these numbers.
  EXPECT_EQ(p->_CRAdCode.size(), 4u);
  EXPECT_EQ(p->_NewsTitles.size(), 6u);
  EXPECT_NE(p->_CRPhotos[0], nullptr) << "the first game's picture";
}

INSTANTIATE_TEST_SUITE_P(BothServers, Downloads, ::testing::Values(Kind::ContentServer, Kind::Nginx),
                         [](const ::testing::TestParamInfo<Kind>& i) {
                           // Names the server in the test's name; without it the two runs would be
                           // told apart by a number.
                           return i.param == Kind::Nginx ? "Nginx" : "ContentServer";
                         });

// The leaderboard service under /lb/, as a player's game reaches it through
// nginx; the service's test clock stays out of reach.
// Both servers pass /lb/ on to the service (the client's address, never the
// test clock) and say so on /ping, where the browser build looks.
TEST(NginxLeaderboard, ReportsAndBoardsPassThroughUnderLb) {
  // One service stands behind both servers, so scores sent through the first are still there when
  // the second has its turn. It is told to trust the proxy, because requests reach it from the
  // servers and not from the players.
  vellora::LocalLeaderboardServer boards(true, {"--trust-proxy"});
  ASSERT_TRUE(boards.running());
  const std::string service = "127.0.0.1:" + std::to_string(boards.port());
  NginxServer nginx(0, service);
  ASSERT_TRUE(nginx.ok()) << nginx.logs();
  LocalContentServer content(kServed, {"--leaderboard", service});
  ASSERT_TRUE(content.ok());
  // A third server without a service, to show that the header on /ping depends on the option.
  LocalContentServer plain;
  ASSERT_TRUE(plain.ok());
  {
    httplib::Client c("127.0.0.1", plain.port());
    auto ping = c.Get("/ping");
    ASSERT_TRUE(ping);
    EXPECT_FALSE(ping->has_header("X-Vellora-Leaderboard")) << "no service, nothing announced";
  }
  // The second player scores more, so each is first when it looks.
  for (const auto& [name, port, url, score] : {std::tuple{"nginx", nginx.port(), nginx.url(), 50},
                                               std::tuple{"content-server", content.port(), content.url(), 60}}) {
    SCOPED_TRACE(name);
    httplib::Client c("127.0.0.1", port);
    auto ping = c.Get("/ping");
    ASSERT_TRUE(ping);
    // The value is the path under which the service is reached, the same one that is added to the
    // game's address below.
    EXPECT_EQ(ping->get_header_value("X-Vellora-Leaderboard"), "/lb");
    auto health = c.Get("/lb/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    // %5F is an encoded underscore. Both spellings must be stopped, so a rule that compares only
    // the raw text would not be enough.
    for (const char* path : {"/lb/v1/_clock", "/lb/v1/%5Fclock"}) {
      auto clock = c.Post(path, "ms=1", "application/x-www-form-urlencoded");
      ASSERT_TRUE(clock);
      EXPECT_EQ(clock->status, 404) << path;
    }
    auto big = c.Post("/lb/v1/report", std::string(4096, 'a'), "application/x-www-form-urlencoded");
    ASSERT_TRUE(big);
    // The size limit holds through the proxy as well, with the status a direct request gets.
    EXPECT_EQ(big->status, 413);

    vellora::TestApp::Options o = vellora::TestApp::Options::WithoutPixels();
    o.leaderboard_url = url + "/lb";
    vellora::TestApp app(o);
    ve::LeaderboardClient* client = app.app().leaderboardClient();
    ASSERT_NE(client, nullptr);
    client->Queue(2, score);
    // The game sends the queued score while its frames run. The loop allows at least three seconds
    // and stops at the first acknowledgement.
    for (int i = 0; i < 6000 && client->acknowledged() == 0; ++i) {
      app.Frames(1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_EQ(client->acknowledged(), 1);
    auto board = c.Get("/lb/v1/board?b=2&p=" + client->playerId());
    ASSERT_TRUE(board);
    // The closing brace is part of the text searched for, so a score of 50 cannot match 500. Rank
    // 1 with this very score shows that the report came through whole.
    EXPECT_NE(board->body.find("\"me\":{\"rank\":1,\"score\":" + std::to_string(score) + "}"), std::string::npos)
        << board->body;
    // Boards change with each report, so a copy kept on the way would show old ranks.
    EXPECT_EQ(board->get_header_value("Cache-Control"), "no-store");
  }
}

}  // namespace
