// Clips and pictures fetched over HTTP from a real loopback server: the body
// becomes a clip or a texture; a failed request or a body of the wrong kind
// becomes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "../audio/fixtures.h"
#include "../platform/picture_fixtures.h"
#include "engine/audio/audio_clip.h"
#include "engine/net/http.h"
#include "engine/render/renderer.h"
#include "engine/res/remote_media.h"
#include "test_server.h"

namespace {
namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct RemoteMedia : ::testing::Test {
  // The bodies outlive the server, whose threads may still be answering.
  std::string mp3, wav, png, bomb;
  ve::test::LocalServer server;
  ve::Net net;
  std::unique_ptr<ve::Renderer> r = ve::MakeSoftwareRenderer(8, 8);

  void SetUp() override {
    // A packaged song from the build, a generated tone, and a 6 x 4 picture.
    mp3 = Slurp(fs::path(VELLORA_BUILD_DIR) / "res" / "Song" / "m0.mp3");
    ASSERT_FALSE(mp3.empty()) << "the build's packaged songs are missing";
    auto w = fixtures::Wav16(fixtures::Sine(0.25, 48000, 1, 440, 0.5f), 1, 48000);
    wav.assign(w.begin(), w.end());
    auto pic = ve::MakeSoftwareRenderer(6, 4);
    pic->BeginFrame(ve::Color::Hex(0x20C040));
    pic->EndFrame();
    const fs::path tmp = fs::temp_directory_path() / ("vellora-remote-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(pic->Screenshot(tmp.string()));
    png = Slurp(tmp);
    fs::remove(tmp);

    auto& s = server.server();
    auto serve = [](const std::string* body, const char* type) {
      return [body, type](const httplib::Request&, httplib::Response& res) { res.set_content(*body, type); };
    };
    s.Get("/song.mp3", serve(&mp3, "audio/mpeg"));
    s.Get("/tone.wav", serve(&wav, "audio/wav"));
    s.Get("/photo.png", serve(&png, "image/png"));
    const auto b = fixtures::JpegDeclaring(30000, 30000);
    bomb.assign(b.begin(), b.end());
    s.Get("/bomb.jpg", serve(&bomb, "image/jpeg"));
    s.Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>not media</html>", "text/html");
    });
    s.Get("/missing.mp3", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such song", "text/plain");
    });
    s.Get("/slow.png", [this](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      res.set_content(png, "image/png");
    });
    ASSERT_TRUE(server.Start());
  }

  ve::HttpRequest Fetch(const std::string& path) {
    ve::HttpRequest req = net.GetBytes(server.Url(path));
    for (int i = 0; i < 20000 && !req.IsDone(); ++i) {
      net.Pump();
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    EXPECT_TRUE(req.IsDone()) << path;
    return req;
  }
  // The picture decodes on a worker thread; the texture is made here.
  ve::TexturePtr Picture(const ve::HttpRequest& req, std::string* err = nullptr) {
    ve::PictureJobPtr job = ve::PictureFromRequest(req);
    for (int i = 0; i < 20000 && !job->IsDone(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(250));
    EXPECT_TRUE(job->IsDone());
    return job->MakeTexture(*r, err);
  }
};

TEST_F(RemoteMedia, BodiesBecomeClipsAndPictures) {
  ve::HttpRequest song = Fetch("/song.mp3");
  std::string err;
  auto clip = ve::ClipFromRequest(song, &err);
  ASSERT_TRUE(clip) << err;
  EXPECT_GT(clip->LengthSeconds(), 9.0);
  EXPECT_LT(clip->LengthSeconds(), 21.0);
  clip->WaitDecoded();
  EXPECT_FALSE(clip->decodeFailed());
  EXPECT_TRUE(song.Bytes().empty()) << "the body moved into the clip";
  EXPECT_FALSE(ve::ClipFromRequest(song, &err)) << "taken once";

  ve::HttpRequest tone = Fetch("/tone.wav");
  auto wav_clip = ve::ClipFromRequest(tone);
  ASSERT_TRUE(wav_clip);
  EXPECT_NEAR(wav_clip->LengthSeconds(), 0.25, 1e-3);

  ve::HttpRequest photo = Fetch("/photo.png");
  auto tex = Picture(photo, &err);
  ASSERT_TRUE(tex) << err;
  EXPECT_EQ(tex->width(), 6);
  EXPECT_EQ(tex->height(), 4);
  r->BeginFrame(ve::Color::Hex(0x000000));
  r->DrawTexture(tex.get(), ve::Rect{}, ve::Rect{0, 0, 8, 8});
  r->EndFrame();
  uint8_t px[4] = {};
  ASSERT_TRUE(r->ReadPixel(4, 4, px));
  EXPECT_EQ(px[0], 0x20);
  EXPECT_EQ(px[1], 0xC0);
  EXPECT_EQ(px[2], 0x40);
}

TEST_F(RemoteMedia, FailuresAndWrongKindsGiveNothing) {
  std::string err;
  ve::HttpRequest missing = Fetch("/missing.mp3");
  ASSERT_TRUE(missing.IsHttpError());
  EXPECT_FALSE(ve::ClipFromRequest(missing, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(Picture(missing)) << "an error page is no picture";

  ve::HttpRequest page = Fetch("/page.html");
  ASSERT_TRUE(page.Succeeded());
  err.clear();
  EXPECT_FALSE(Picture(page, &err));
  EXPECT_FALSE(err.empty());
  err.clear();
  EXPECT_FALSE(ve::ClipFromRequest(page, &err));
  EXPECT_FALSE(err.empty());

  // A picture is no clip; a text request has no bytes to decode.
  ve::HttpRequest photo = Fetch("/photo.png");
  EXPECT_FALSE(ve::ClipFromRequest(photo));
  ve::HttpRequest text = net.GetText(server.Url("/photo.png"));
  for (int i = 0; i < 20000 && !text.IsDone(); ++i) {
    net.Pump();
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  EXPECT_FALSE(Picture(text));

  // Refused while still running.
  ve::HttpRequest slow = net.GetBytes(server.Url("/slow.png"));
  net.Pump();
  err.clear();
  EXPECT_FALSE(Picture(slow, &err));
  EXPECT_NE(err.find("still"), std::string::npos);

  // A header declaring 30000 x 30000 is refused, not decoded.
  ve::HttpRequest big = Fetch("/bomb.jpg");
  ASSERT_TRUE(big.Succeeded());
  err.clear();
  EXPECT_FALSE(Picture(big, &err));
  EXPECT_NE(err.find("too large"), std::string::npos) << err;
}

// Jobs come from a pool of blocks: one after another, each keeps its own
// picture or error, whatever the job before it had.
TEST_F(RemoteMedia, JobsOneAfterAnotherKeepTheirOwnResults) {
  ve::HttpRequest photo = Fetch("/photo.png");
  ve::HttpRequest page = Fetch("/page.html");
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    std::string err;
    ve::TexturePtr tex = Picture(i % 3 == 2 ? page : photo, &err);
    if (i % 3 == 2) {
      EXPECT_FALSE(tex);
      EXPECT_NE(err.find("page.html"), std::string::npos) << err;
    } else {
      ASSERT_TRUE(tex) << err;
      EXPECT_EQ(tex->width(), 6);
      EXPECT_EQ(tex->height(), 4);
      EXPECT_TRUE(err.empty()) << err;
    }
  }
}

TEST_F(RemoteMedia, AJobDroppedWhileDecodingIsHarmless) {
  ve::HttpRequest photo = Fetch("/photo.png");
  for (int i = 0; i < 50; ++i) (void)ve::PictureFromRequest(photo);
  EXPECT_TRUE(Picture(photo)) << "the worker still serves later jobs";
}

}  // namespace
