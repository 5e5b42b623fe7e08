/*
 * Exercises the HTTP client end to end against a local server whose routes return good bodies,
 * error statuses, truncated replies and stalls. Requests started on a Net hand back handles, and
 * their results become visible to the test as Pump is called, which the shared Run helper does in
 * a loop. Each fixture test gets its own temporary folder, so file downloads can be checked for
 * their final content and for leftover ".part" files. The TLS test builds its own server with a
 * generated certificate and pumps by hand.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "engine/core/log.h"
#include "engine/net/http.h"
#include "engine/net/loopback_port.h"
#include "test_server.h"

namespace stdfs = std::filesystem;

// Declared outside the unnamed namespace because the definition is elsewhere; inside it, this
// would name a different function with internal linkage and the link would fail.
long long ThreadMallocs();  // this thread's mallocs; -1 where they are not counted

namespace {

// Deterministic test bytes. The product alone would repeat every 256 bytes; adding i / 7 stretches
// the period to 1792, which does not divide 64 KiB, so swapped or repeated 64 KiB pieces no longer
// compare equal. Index 1 gives 131, index 2 gives 262 & 255 = 6, and index 7 gives 917 + 1 = 918,
// cut to 150.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

// Uses the error_code overload so that a failed removal does not throw into the test.
void fs_remove(const std::string& p) {
  std::error_code ec;
  stdfs::remove(p, ec);
}

// Reads in binary so bytes compare exactly. A file that cannot be opened gives an empty string,
// the same as an empty file, so callers that care check existence separately.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// One server is shared by the suite, while the folder and log are made anew for each test. Tests
// may therefore reuse file names, but they must not change the server's routes.
class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ve::test::LocalServer();
    auto& s = server_->server();
    s.Get("/text", [](const httplib::Request&, httplib::Response& r) { r.set_content("hello vellora", "text/plain"); });
    s.Get("/bytes", [](const httplib::Request&, httplib::Response& r) {
      std::string b;
      // Covers all 256 byte values, including zero, so a client that treats the body as a C string
      // or as signed text would be caught.
      for (int i = 0; i < 256; ++i) b.push_back(static_cast<char>(i));
      r.set_content(b, "application/octet-stream");
    });
    // 2 MB in paced pieces, so progress is seen part-way.
    s.Get("/big", [](const httplib::Request&, httplib::Response& r) {
      r.set_content_provider(kBig, "application/octet-stream",
                             [](size_t off, size_t, httplib::DataSink& sink) {
                               static const std::string body = Pattern(kBig);
                               // The body is 32 pieces of 64 KiB; with 2 ms before each one, the
                               // transfer lasts at least 64 ms, long enough for a pumping test to
                               // see it part-way.
                               const size_t n = std::min<size_t>(64 * 1024, kBig - off);
                               std::this_thread::sleep_for(std::chrono::milliseconds(2));
                               return sink.write(body.data() + off, n);
                             });
    });
    s.Get("/chunked-big", [](const httplib::Request&, httplib::Response& r) {
      r.set_chunked_content_provider("application/octet-stream", [](size_t off, httplib::DataSink& sink) {
        // Without a declared length the end has to be signalled: after 32 pieces the offset
        // reaches kBig and done() closes the chunked body.
        if (off >= kBig) {
          sink.done();
          return true;
        }
        static const std::string piece(64 * 1024, 'c');
        return sink.write(piece.data(), piece.size());
      });
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
      r.status = 404;
      r.set_content("no such thing", "text/plain");
    });
    s.Get("/broken", [](const httplib::Request&, httplib::Response& r) {
      r.status = 500;
      r.set_content("server error", "text/plain");
    });
    // A 304 to a request that was not conditional is neither an HTTP error nor a usable body,
    // which the failure table checks.
    s.Get("/not-modified", [](const httplib::Request&, httplib::Response& r) { r.status = 304; });
    // Headers and a few bytes, then nothing until the client gives up.
    s.Get("/stall", [](const httplib::Request&, httplib::Response& r) {
      r.set_content_provider(1000, "application/octet-stream", [](size_t off, size_t, httplib::DataSink& sink) {
        if (off == 0) return sink.write("0123456789", 10);
        // Holds the connection for up to about 10 s (1000 waits of 10 ms), but leaves early when
        // the client is gone or the server is stopping, so teardown does not wait out the full
        // time.
        for (int i = 0; i < 1000 && !server_->stopping() && sink.is_writable(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return false;
      });
    });
    // Promises 1000 bytes, sends 500 and hangs up.
    s.Get("/short", [](const httplib::Request&, httplib::Response& r) {
      r.set_content_provider(1000, "application/octet-stream", [](size_t off, size_t, httplib::DataSink& sink) {
        if (off == 0) return sink.write(std::string(500, 's').data(), 500);
        // Returning false aborts the reply, so the client sees the connection end 500 bytes before
        // the promised length.
        return false;
      });
    });
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/text"); });
    // A remote server must not be able to steer a request to a local file; the client is expected
    // to stop at the 302.
    s.Get("/redirect-file", [](const httplib::Request&, httplib::Response& r) {
      r.set_redirect("file:///etc/hostname");
    });
    s.Get("/agent", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content(q.get_header_value("User-Agent"), "text/plain");
    });
    // The routes are registered before the server starts, so no request can arrive at a
    // half-filled table.
    ASSERT_TRUE(server_->Start());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ve_net_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    log_.SetQuiet(true);
    log_.SetSink([this](ve::Log::Level, std::string_view m) { errors_.emplace_back(m); });
  }
  // Removes recursively, because some downloads create nested folders.
  void TearDown() override { stdfs::remove_all(dir_); }

  std::string Url(const std::string& p) const { return server_->Url(p); }

  // Pumps the way a frame loop would until the request ends. The limit only
  // guards against a hang.
  static void Run(ve::Net& net, const ve::HttpRequest& req, std::vector<float>* progress = nullptr) {
    // At most 30000 rounds of 500 microseconds, so a hang ends after roughly 15 s. Progress is
    // sampled after each Pump, so the last sample is the one taken when the request finished.
    for (int i = 0; i < 30000 && !req.IsDone(); ++i) {
      net.Pump();
      if (progress) progress->push_back(req.Progress());
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // A fatal assertion only leaves this helper, not the calling test, which goes on to its own
    // checks.
    ASSERT_TRUE(req.IsDone()) << "request never finished: " << req.Url();
  }

  static constexpr size_t kBig = 2 * 1024 * 1024;
  static ve::test::LocalServer* server_;
  std::string dir_;
  ve::Log log_;
  std::vector<std::string> errors_;
};

ve::test::LocalServer* HttpTest::server_ = nullptr;

TEST_F(HttpTest, TextAndBytes) {
  ve::Net net({}, &log_);
  auto text = net.GetText(Url("/text"));
  auto bytes = net.GetBytes(Url("/bytes"));
  auto redirected = net.GetText(Url("/redirect"));
  // Even a fast local reply cannot finish a request before the first Pump.
  EXPECT_FALSE(text.IsDone());
  // All three requests share one Net, so pumping for one also advances the others; the later calls
  // may return at once.
  Run(net, text);
  Run(net, bytes);
  Run(net, redirected);
  for (auto* r : {&text, &bytes, &redirected}) {
    EXPECT_TRUE(r->Succeeded()) << r->Url() << ": " << r->Error();
    EXPECT_FALSE(r->IsNetworkError());
    EXPECT_FALSE(r->IsHttpError());
    EXPECT_EQ(r->Status(), 200);
    EXPECT_EQ(r->Error(), "");
    EXPECT_FLOAT_EQ(r->Progress(), 1.f);
  }
  EXPECT_EQ(text.Text(), "hello vellora");
  EXPECT_EQ(redirected.Text(), "hello vellora");
  ASSERT_EQ(bytes.Bytes().size(), 256u);
  // Holds above 127 only because the elements are unsigned.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(bytes.Bytes()[i], i);
  // The body is available only in the form that was asked for: a GetBytes request leaves Text()
  // empty.
  EXPECT_TRUE(bytes.Text().empty());
  EXPECT_EQ(net.ActiveCount(), 0u);

  ve::NetSettings s;
  s.user_agent = "VelloraTest/2";
  // Settings can be changed on a live Net; the request started next must already carry the new
  // agent, which the route echoes back.
  net.SetSettings(s);
  auto agent = net.GetText(Url("/agent"));
  Run(net, agent);
  EXPECT_EQ(agent.Text(), "VelloraTest/2");
}

// The game thread's side of requests: start them, pump until they end, read
// the results, drop them. Once the first round has warmed the request slots
// none of that allocates on the game thread (the network thread may).
TEST_F(HttpTest, RequestsAllocateNothingOnTheGameThread) {
  if (ThreadMallocs() < 0) GTEST_SKIP() << "mallocs are not counted under the sanitizers";
  ve::Net net({}, &log_);
  // Built before counting starts, since joining these strings allocates by itself.
  const std::string text_url = Url("/text"), bytes_url = Url("/bytes"), file = dir_ + "/a/longer/folder/pulled.bin";
  for (int round = 0; round < 6; ++round) {
    // The count spans starting, pumping, reading, cancelling and dropping the handles, plus one
    // Pump after they are gone. Round 0 may allocate while storage is being set up; rounds 1 to 5
    // must leave the count unchanged.
    const long long before = ThreadMallocs();
    {
      ve::HttpRequest t = net.GetText(text_url);
      ve::HttpRequest b = net.GetBytes(bytes_url);
      ve::HttpRequest f = net.GetFile(bytes_url, file);
      ve::HttpRequest gone = net.GetText(text_url);
      gone.Cancel();
      Run(net, t);
      Run(net, b);
      Run(net, f);
      EXPECT_EQ(t.Text(), "hello vellora");
      EXPECT_EQ(b.Bytes().size(), 256u);
      EXPECT_TRUE(f.Succeeded());
    }
    net.Pump();
    if (round > 0) {
      EXPECT_EQ(ThreadMallocs(), before) << "round " << round;
    }
  }
  EXPECT_EQ(stdfs::file_size(file), 256u);
}

// Failures are handed over the same way: the error and its log line go
// into storage the network keeps, so a missing file, a server error or a
// refused connection allocates nothing on the game thread either.
TEST_F(HttpTest, FailedRequestsAllocateNothingOnTheGameThread) {
  if (ThreadMallocs() < 0) GTEST_SKIP() << "mallocs are not counted under the sanitizers";
  ve::Log quiet;  // no sink: the lines are formatted and dropped
  quiet.SetQuiet(true);
  ve::Net net({}, &quiet);
  // The refused URL is 27 + 40 = 67 characters, too long for the usual small-string buffers, so a
  // string copy made per request would show up in the count.
  const std::string urls[] = {Url("/missing"), Url("/broken"), "http://127.0.0.1:1/refused/" + std::string(40, 'x'),
                              "file:///no/such/folder/for/the/cached/photo.jpg"};
  for (int round = 0; round < 3; ++round) {
    const long long before = ThreadMallocs();
    for (const std::string& url : urls) {
      ve::HttpRequest r = net.GetBytes(url);
      Run(net, r);
      EXPECT_FALSE(r.Succeeded()) << url;
    }
    net.Pump();
    if (round > 0) {
      EXPECT_EQ(ThreadMallocs(), before) << "round " << round;
    }
  }
}

TEST_F(HttpTest, FileWithRisingProgress) {
  ve::Net net({}, &log_);
  const std::string path = dir_ + "/songs/ftb3.mp3";  // folder made on demand
  auto req = net.GetFile(Url("/big"), path);
  std::vector<float> progress;
  Run(net, req, &progress);
  ASSERT_TRUE(req.Succeeded()) << req.Error();
  EXPECT_EQ(Slurp(path), Pattern(kBig));
  EXPECT_FALSE(stdfs::exists(path + ".part"));
  EXPECT_EQ(req.BytesReceived(), static_cast<int64_t>(kBig));
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_FLOAT_EQ(progress.back(), 1.f);
  // Relies on the paced route: at least 64 ms of transfer against a sample about every half
  // millisecond.
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](float p) { return p > 0.f && p < 1.f; }))
      << "no progress seen between 0 and 1";
}

// Transfers run on their own thread: a download completes, synced and in
// place, while the game thread is not pumping at all; the request's state
// changes only in Pump.
TEST_F(HttpTest, DownloadsMoveBetweenFramesAndResultsArriveInPump) {
  ve::Net net({}, &log_);
  const std::string path = dir_ + "/song.mp3";
  auto req = net.GetFile(Url("/big"), path);
  // Waits up to 10 s without a single Pump. The final name is a valid signal because data is
  // written to the ".part" file and takes the real name only when complete.
  for (int i = 0; i < 2000 && !stdfs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(stdfs::exists(path)) << "the download did not finish without frames";
  EXPECT_FALSE(stdfs::exists(path + ".part"));
  // The file is already in place, yet the handle still shows an untouched, active request, so game
  // code never sees state change in the middle of a frame.
  EXPECT_FALSE(req.IsDone());
  EXPECT_EQ(req.BytesReceived(), 0);
  EXPECT_EQ(net.ActiveCount(), 1u);
  Run(net, req);  // the result is posted just after the file is placed
  EXPECT_TRUE(req.Succeeded()) << req.Error();
  EXPECT_EQ(req.BytesReceived(), static_cast<int64_t>(kBig));
  EXPECT_EQ(Slurp(path), Pattern(kBig));
  EXPECT_EQ(net.ActiveCount(), 0u);
}

TEST_F(HttpTest, FailuresAreFlaggedAndLeaveNoFile) {
  // A free port with nobody listening.
  const int refused_port = ve::FreeLoopbackPort();
  // Stops here if no port was found, since the refused case would otherwise test a meaningless
  // address.
  ASSERT_GT(refused_port, 0);
  struct Case {
    std::string name, url;
    bool http_error;
    long status;
  };
  // Only 404 and 500 count as HTTP errors; the other failures are network errors, even where a
  // status arrived. "cut short" keeps its 200 and the refused redirect its 302, while 0 means no
  // HTTP response was received at all.
  const std::vector<Case> cases = {
      {"404", Url("/missing"), true, 404},
      {"500", Url("/broken"), true, 500},
      {"final 304", Url("/not-modified"), false, 304},
      {"refused", "http://127.0.0.1:" + std::to_string(refused_port) + "/x", false, 0},
      {"cut short", Url("/short"), false, 200},
      {"redirect to file", Url("/redirect-file"), false, 302},
      {"bad scheme", "gopher://127.0.0.1/", false, 0},
      {"malformed", "http://[not a url", false, 0},
      {"empty", "", false, 0},
  };
  ve::Net net({}, &log_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an existing file, and the inner block closes the stream so its content
    // is on disk before the download begins.
    const std::string path = dir_ + "/out.bin";
    { std::ofstream(path, std::ios::binary) << "old content"; }
    auto text = net.GetText(c.url);
    auto bytes = net.GetBytes(c.url);
    auto file = net.GetFile(c.url, path);
    Run(net, text);
    Run(net, bytes);
    Run(net, file);
    for (auto* r : {&text, &bytes, &file}) {
      EXPECT_FALSE(r->Succeeded());
      EXPECT_EQ(r->IsHttpError(), c.http_error);
      // A failed request carries exactly one of the two flags.
      EXPECT_EQ(r->IsNetworkError(), !c.http_error);
      EXPECT_EQ(r->Status(), c.status);
      EXPECT_FALSE(r->Error().empty());
      EXPECT_TRUE(r->Text().empty());  // nothing partial is handed out
      EXPECT_TRUE(r->Bytes().empty());
      EXPECT_FALSE(r->IsCancelled());
    }
    EXPECT_EQ(Slurp(path), "old content");  // replaced only on success
    EXPECT_FALSE(stdfs::exists(path + ".part"));
  }
  EXPECT_EQ(net.ActiveCount(), 0u);
}

TEST_F(HttpTest, StalledServerTimesOut) {
  ve::NetSettings s;
  // The route sends 10 bytes and then goes quiet, so the rate falls below 100 bytes per second and
  // the limit trips after about a second, well before the server would hang up after about 10 s.
  s.low_speed_limit_bytes = 100;
  s.low_speed_time_sec = 1;
  ve::Net net(s, &log_);
  const std::string path = dir_ + "/stalled.bin";
  auto file = net.GetFile(Url("/stall"), path);
  auto text = net.GetText(Url("/stall"));
  Run(net, file);
  Run(net, text);
  for (auto* r : {&file, &text}) {
    EXPECT_TRUE(r->IsNetworkError());
    EXPECT_FALSE(r->IsCancelled());
    // rfind with position 0 tests for a prefix, which tells a timeout apart from other network
    // errors.
    EXPECT_EQ(r->Error().rfind("timed out", 0), 0u) << r->Error();
  }
  EXPECT_FALSE(stdfs::exists(path));
  EXPECT_FALSE(stdfs::exists(path + ".part"));
}

TEST_F(HttpTest, CancelAndOwnerDeathStopTheTransfer) {
  ve::Net net({}, &log_);
  const std::string path = dir_ + "/song.mp3";
  { std::ofstream(path, std::ios::binary) << "previous song"; }
  auto req = net.GetFile(Url("/stall"), path);
  for (int i = 0; i < 5000 && req.BytesReceived() == 0; ++i) {
    net.Pump();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // Exactly 10, since the route sends that much and then holds; of the promised 1000 bytes this is
  // a progress of 0.01, inside the bounds checked below.
  ASSERT_EQ(req.BytesReceived(), 10);
  EXPECT_FALSE(req.IsDone());
  EXPECT_TRUE(stdfs::exists(path + ".part"));  // the download writes beside the file
  EXPECT_EQ(Slurp(path), "previous song");
  EXPECT_LT(req.Progress(), 0.5f);
  EXPECT_GT(req.Progress(), 0.f);

  // Takes effect at once: the flags, the removed part file and the active count are checked
  // without another Pump.
  req.Cancel();
  EXPECT_TRUE(req.IsDone());
  EXPECT_TRUE(req.IsCancelled());
  EXPECT_TRUE(req.IsNetworkError());
  EXPECT_FALSE(stdfs::exists(path + ".part"));
  EXPECT_EQ(Slurp(path), "previous song");
  EXPECT_EQ(net.ActiveCount(), 0u);
  req.Cancel();  // twice is harmless

  {
    auto owned = net.GetFile(Url("/stall"), dir_ + "/other.mp3");
    auto text = net.GetText(Url("/stall"));
    net.Pump();
    EXPECT_EQ(net.ActiveCount(), 2u);
  }
  // Leaving the block destroyed both handles, and that alone must cancel their transfers. The Pump
  // that follows checks that late work for them does no harm.
  EXPECT_EQ(net.ActiveCount(), 0u);
  EXPECT_FALSE(stdfs::exists(dir_ + "/other.mp3.part"));
  net.Pump();

  // Moving keeps the transfer; assigning over a running one cancels it.
  auto a = net.GetText(Url("/text"));
  ve::HttpRequest b = std::move(a);
  EXPECT_TRUE(a.IsDone());  // an empty handle
  EXPECT_TRUE(a.IsNetworkError());
  auto c = net.GetText(Url("/stall"));
  // The stalled transfer c held is cancelled and c takes over the one started as a. Had the
  // stalled one survived, the active count at the end would not be 0.
  c = std::move(b);
  Run(net, c);
  EXPECT_TRUE(c.Succeeded());
  EXPECT_EQ(c.Text(), "hello vellora");
  EXPECT_EQ(net.ActiveCount(), 0u);
}

TEST_F(HttpTest, OneDownloadPerPathAndNetShutdown) {
  // Declared outside the block so that the Net is destroyed while this handle still refers to an
  // unfinished request.
  ve::HttpRequest outlives;
  const std::string path = dir_ + "/x.bin";
  {
    ve::Net net({}, &log_);
    outlives = net.GetFile(Url("/stall"), path);
    // Refused immediately, without a Pump, and the first download must stay unaffected.
    auto second = net.GetFile(Url("/text"), path);
    EXPECT_TRUE(second.IsDone());  // would share the part file
    EXPECT_TRUE(second.IsNetworkError());
    net.Pump();
    EXPECT_FALSE(outlives.IsDone());
  }
  // Shutting down the Net finishes its open requests with an error and removes their part files;
  // the handle stays usable, and cancelling it must not reach into the destroyed Net.
  EXPECT_TRUE(outlives.IsDone());
  EXPECT_TRUE(outlives.IsNetworkError());
  EXPECT_FALSE(stdfs::exists(path + ".part"));
  outlives.Cancel();
}

// Cancelled, dropped or shut down at any moment, a download leaves either the
// whole file or no file, and never a part file.
TEST_F(HttpTest, WholeFileOrNoFileWheneverItStops) {
  std::string want;
  for (int i = 0; i < 256; ++i) want.push_back(static_cast<char>(i));
  int whole = 0, none = 0;
  // The pump count moves the stopping moment from before the first Pump to at least 59 x 50
  // microseconds, about 3 ms, into the transfer. Crossed with the three values of how, this gives
  // 180 stops.
  for (int pumps = 0; pumps < 60; ++pumps) {
    const std::string path = dir_ + "/f" + std::to_string(pumps) + ".bin";
    for (int how = 0; how < 3; ++how) {
      // Clears what the previous value of how may have left, so a file found afterwards comes from
      // this transfer.
      fs_remove(path);
      {
        ve::Net net({}, &log_);
        auto req = net.GetFile(Url("/bytes"), path);
        for (int i = 0; i < pumps; ++i) {
          net.Pump();
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (how == 0) req.Cancel();
        if (how == 1) req = ve::HttpRequest();
        // how == 2: the Net goes first
      }
      EXPECT_FALSE(stdfs::exists(path + ".part")) << pumps << "/" << how;
      if (stdfs::exists(path)) {
        EXPECT_EQ(Slurp(path), want) << pumps << "/" << how;
        ++whole;
      } else {
        ++none;
      }
    }
  }
  EXPECT_GT(none, 0);
  // Only recorded, not asserted, because how many transfers finish in time depends on the machine.
  RecordProperty("whole_files", whole);
}

TEST_F(HttpTest, FileUrls) {
  const std::string src = dir_ + "/local file.txt";
  { std::ofstream(src, std::ios::binary) << "from disk"; }
  ve::Net net({}, &log_);
  // The %20 has to be decoded to the space in the real file name.
  auto text = net.GetText("file://" + dir_ + "/local%20file.txt");
  auto copy = net.GetFile("file://" + dir_ + "/local%20file.txt", dir_ + "/copy.txt");
  auto missing = net.GetText("file://" + dir_ + "/nothing.txt");
  Run(net, text);
  Run(net, copy);
  Run(net, missing);
  EXPECT_TRUE(text.Succeeded()) << text.Error();
  EXPECT_EQ(text.Text(), "from disk");
  // No HTTP exchange took place, so the status stays 0 even on success; callers must use
  // Succeeded() and not compare with 200.
  EXPECT_EQ(text.Status(), 0);
  EXPECT_TRUE(copy.Succeeded());
  EXPECT_EQ(Slurp(dir_ + "/copy.txt"), "from disk");
  EXPECT_TRUE(missing.IsNetworkError());
}

TEST_F(HttpTest, SizeCap) {
  ve::NetSettings s;
  // Half the 2 MiB that both routes send. With a declared length the excess can be known in
  // advance; the chunked body can only be caught by counting what arrives.
  s.max_body_bytes = 1024 * 1024;
  ve::Net net(s, &log_);
  struct Case {
    const char* path;
  } cases[] = {{"/big"}, {"/chunked-big"}};  // with and without Content-Length
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string out = dir_ + "/capped.bin";
    auto file = net.GetFile(Url(c.path), out);
    auto bytes = net.GetBytes(Url(c.path));
    Run(net, file);
    Run(net, bytes);
    for (auto* r : {&file, &bytes}) {
      EXPECT_TRUE(r->IsNetworkError());
      EXPECT_NE(r->Error().find("larger than"), std::string::npos) << r->Error();
      EXPECT_TRUE(r->Bytes().empty());
    }
    EXPECT_FALSE(stdfs::exists(out));
    EXPECT_FALSE(stdfs::exists(out + ".part"));
  }
  // The cap must not disturb a body below it, nor may the earlier failures leave the Net unusable.
  auto small = net.GetBytes(Url("/bytes"));
  Run(net, small);
  EXPECT_TRUE(small.Succeeded());
}

// A self-signed certificate must be refused: verification is never off.
TEST(HttpTls, UntrustedCertificateIsRefused) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  ASSERT_NE(key, nullptr);
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour ago until an hour ahead, so the dates are not what causes the refusal.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equal to subject makes it self-signed. These fields are set before X509_sign because
  // the signature covers them.
  X509_set_issuer_name(cert, name);
  ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);

  httplib::SSLServer server(cert, key);
  server.Get("/secret", [](const httplib::Request&, httplib::Response& r) { r.set_content("tls body", "text/plain"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // The thread uses the local server by reference, so it has to be joined before this function
  // returns.
  std::thread th([&] { server.listen_after_bind(); });
  for (int i = 0; i < 1000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  ve::Log log;
  log.SetQuiet(true);
  log.SetSink([](ve::Log::Level, std::string_view) {});
  ve::Net net({}, &log);
  auto req = net.GetText("https://127.0.0.1:" + std::to_string(port) + "/secret");
  for (int i = 0; i < 20000 && !req.IsDone(); ++i) {
    net.Pump();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // Not a fatal assertion: returning early would skip the join, and destroying a joinable
  // std::thread terminates the program.
  EXPECT_TRUE(req.IsDone());
  EXPECT_TRUE(req.IsNetworkError());
  EXPECT_TRUE(req.Text().empty());
  // Stop, then join, then free: the key and certificate are released only once the serving thread
  // has ended.
  server.stop();
  th.join();
  X509_free(cert);
  EVP_PKEY_free(key);
}

// A handle that was never started reports itself finished, so code that polls IsDone() does not
// wait forever, and it carries an error so it cannot be mistaken for a success. Cancel on it must
// do nothing harmful.
TEST(HttpRequest, EmptyHandleIsDoneWithAnError) {
  ve::HttpRequest r;
  EXPECT_TRUE(r.IsDone());
  EXPECT_TRUE(r.IsNetworkError());
  EXPECT_FALSE(r.Succeeded());
  EXPECT_EQ(r.Progress(), 0.f);
  EXPECT_FALSE(r.Error().empty());
  r.Cancel();
}

}  // namespace
