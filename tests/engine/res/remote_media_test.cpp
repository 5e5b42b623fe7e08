// Clips and pictures fetched over HTTP from a real loopback server: the body
// becomes a clip or a texture; a failed request or a body of the wrong kind
// becomes nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstring>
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

// Pictures for a texture made once at a fixed size: a larger one shrinks
// with its shape kept, a smaller one sits at the top-left as it is, and the
// edge pixels run one past the picture so a filtered draw of its part takes
// nothing from the empty rest of the box.
TEST(PictureFit, LargerShrinksSmallerSitsTopLeftAndTheEdgesRunOn) {
  struct Case {
    int w, h;
    ve::PictureFit fit;
    int shown_w, shown_h;
  } const cases[] = {
      {640, 200, {640, 200}, 640, 200},  // the size the box is made for
      {300, 300, {640, 200}, 200, 200},  // taller than the box
      {1280, 200, {640, 200}, 640, 100},  // wider
      {100, 50, {300, 300}, 100, 50},     // smaller: not scaled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    ve::Picture pic;
    pic.w = c.w;
    pic.h = c.h;
    pic.rgba.resize(static_cast<size_t>(c.w) * c.h * 4);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        uint8_t* p = &pic.rgba[(static_cast<size_t>(y) * c.w + x) * 4];
        p[0] = x < c.w / 2 ? 255 : 0;  // red left half, blue right half
        p[2] = x < c.w / 2 ? 0 : 255;
        p[3] = 255;
      }
    int sw = 0, sh = 0;
    ASSERT_TRUE(ve::FitPicture(pic, c.fit, &sw, &sh));
    EXPECT_EQ(pic.w, c.fit.w);
    EXPECT_EQ(pic.h, c.fit.h);
    ASSERT_EQ(pic.rgba.size(), static_cast<size_t>(c.fit.w) * c.fit.h * 4);
    EXPECT_EQ(sw, c.shown_w);
    EXPECT_EQ(sh, c.shown_h);
    auto at = [&](int x, int y) { return &pic.rgba[(static_cast<size_t>(y) * pic.w + x) * 4]; };
    EXPECT_EQ(at(0, 0)[0], 255);
    EXPECT_EQ(at(sw / 2 - 2, sh - 1)[0], 255);
    EXPECT_EQ(at(sw / 2 + 1, 0)[2], 255);
    EXPECT_EQ(at(sw - 1, sh - 1)[2], 255);
    if (sw < c.fit.w) {
      EXPECT_EQ(std::memcmp(at(sw, 0), at(sw - 1, 0), 4), 0);
    }
    if (sh < c.fit.h) {
      EXPECT_EQ(std::memcmp(at(0, sh), at(0, sh - 1), 4), 0);
    }
    if (sw + 1 < c.fit.w) {
      EXPECT_EQ(at(sw + 1, 0)[3], 0) << "the rest of the box is empty";
    }
  }
  ve::Picture none;
  int sw = 0, sh = 0;
  EXPECT_FALSE(ve::FitPicture(none, {640, 200}, &sw, &sh));
}

TEST_F(RemoteMedia, AFittedPictureFillsATextureOfTheBoxSize) {
  ve::HttpRequest photo = Fetch("/photo.png");  // 6 x 4
  ve::PictureJobPtr job = ve::PictureFromRequest(std::move(photo), ve::PictureFit{4, 4});
  for (int i = 0; i < 20000 && !job->IsDone(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(250));
  ASSERT_TRUE(job->ok()) << job->error();
  EXPECT_EQ(job->picture().w, 4);
  EXPECT_EQ(job->picture().h, 4);
  EXPECT_EQ(job->shown_w(), 4);
  EXPECT_EQ(job->shown_h(), 3);
  ve::TexturePtr tex = r->CreateTexture(4, 4, nullptr);
  ASSERT_TRUE(tex);
  EXPECT_TRUE(tex->Update(job->picture().rgba.data(), 4 * 4));
  EXPECT_FALSE(job->picture().encoded.empty()) << "the original bytes stay with the picture";
}

// A photo arriving costs the game thread no copy: the worker prepares its
// pixels in the software back end's form and the texture takes them, new
// or refilled; the texture's old pixels go with the job to be freed.
TEST_F(RemoteMedia, APhotoBecomesATextureWithNoConversionOnTheGameThread) {
  auto decoded = [&] {
    ve::PictureJobPtr job = ve::PictureFromRequest(Fetch("/photo.png"));  // 6 x 4
    for (int i = 0; i < 20000 && !job->IsDone(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(250));
    EXPECT_TRUE(job->ok()) << job->error();
    return job;
  };
  auto shows_photo = [&](const ve::Texture& t) {
    r->BeginFrame(ve::Color::Hex(0x000000));
    r->DrawTexture(&t, ve::Rect{}, ve::Rect{0, 0, 8, 8});
    r->EndFrame();
    uint8_t px[4] = {};
    return r->ReadPixel(4, 4, px) && px[0] == 0x20 && px[1] == 0xC0 && px[2] == 0x40;
  };
  const uint64_t converted = r->stats().bytes_converted;
  ve::PictureJobPtr job = decoded();
  ve::TexturePtr made = job->MakeTexture(*r);
  ASSERT_TRUE(made);
  EXPECT_TRUE(shows_photo(*made));
  ve::ReleasePicture(std::move(job));

  ve::TexturePtr pooled = r->CreateTexture(6, 4, nullptr);
  ve::TexturePtr wrong = r->CreateTexture(5, 5, nullptr);
  ASSERT_TRUE(pooled && wrong);
  job = decoded();
  EXPECT_FALSE(job->FillTexture(*wrong));
  EXPECT_TRUE(job->FillTexture(*pooled));
  EXPECT_TRUE(shows_photo(*pooled));
  EXPECT_EQ(r->stats().bytes_converted, converted);
  // Taken once: a second fill copies the picture's own pixels, not the
  // texture's old ones that the job now holds.
  ve::TexturePtr again = r->CreateTexture(6, 4, nullptr);
  EXPECT_TRUE(job->FillTexture(*again));
  EXPECT_TRUE(shows_photo(*again));
  ve::ReleasePicture(std::move(job));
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

// A finished picture let go through ReleasePicture is freed by the decode
// worker, not by the caller; more than its list holds at once are freed
// by the caller, and the worker still decodes afterwards.
TEST_F(RemoteMedia, ReleasedPicturesAreFreedByTheWorker) {
  ve::HttpRequest photo = Fetch("/photo.png");
  std::vector<std::weak_ptr<ve::PictureJob>> gone;
  for (int i = 0; i < 40; ++i) {
    ve::PictureJobPtr job = ve::PictureFromRequest(photo);
    for (int t = 0; t < 2000 && !job->IsDone(); ++t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(job->ok()) << job->error();
    gone.push_back(job);
    ve::ReleasePicture(std::move(job));
    EXPECT_FALSE(job) << "the caller's reference is taken";
  }
  for (int t = 0; t < 2000 && std::any_of(gone.begin(), gone.end(), [](auto& w) { return !w.expired(); }); ++t)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (auto& w : gone) EXPECT_TRUE(w.expired());
  ve::PictureJobPtr none;
  ve::ReleasePicture(std::move(none));  // nothing to let go
  EXPECT_TRUE(Picture(photo));
}

}  // namespace
