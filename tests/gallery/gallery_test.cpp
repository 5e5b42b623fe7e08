// The Gallery played end to end against a local content server: pages,
// the full view, saving for flowers, too few flowers, failures and retry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/app.h"
#include "app/headless/test_app.h"
#include "engine/platform/desktop_services.h"
#include "../engine/platform/picture_fixtures.h"
#include "economy/flowers.h"
#include "engine/core/engine.h"
#include "engine/platform/recording_services.h"
#include "engine/platform/services.h"
#include "engine/render/texture.h"
#include "engine/store/store.h"
#include "engine/ui/alerts.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "gallery/gallery.h"
#include "../hub/thread_allocs.h"

namespace {
namespace fs = std::filesystem;
using vellora::GLRControl;
using vellora::LocalContentServer;
using vellora::TestApp;

class Gallery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << "content-server did not start (build the content-server target)";
    if (!fs::exists(std::string(VELLORA_BUILD_DIR) + "/served/vellora/gallery/count.txt"))
      GTEST_SKIP() << "gallery photos are not in this build's served/";
    TestApp::Options o;
    o.content_url = server.url();
    app = std::make_unique<TestApp>(o);
  }
  void Open() {
    ASSERT_TRUE(app->Load("Gallery"));
    app->Frames(1);
    glr = app->engine().FindComponent<GLRControl>();
    ASSERT_NE(glr, nullptr);
  }
  // Loopback transfers run in real time: give each frame a moment.
  bool Until(const std::function<bool()>& done, int max_frames = 20000) {
    for (int i = 0; i < max_frames; ++i) {
      if (done()) return true;
      app->Frames(1);
      usleep(1000);
    }
    return done();
  }
  bool GridReady() { return Until([&] { return app->Shown("_CTNGallery") && !app->Shown("_Loading"); }); }
  bool ThumbsShown(int slots) {
    return Until([&] {
      for (int i = 0; i < slots; ++i)
        if (!glr->_GITems[i]->theThumbnail->gameObject().activeInHierarchy()) return false;
      return true;
    });
  }
  bool OpensWithinFrames(int n) {
    for (int i = 0; i < n && !app->Shown("_CTNPhoto"); ++i) app->Frames(1);
    return app->Shown("_CTNPhoto");
  }
  bool PhotoShown() { return Until([&] { return glr->_FullPhoto->gameObject().activeSelf(); }); }
  bool AlertTitled(const std::string& t) {
    return Until([&] { return app->alerts().Current() && app->alerts().Current()->title == t; }, 3000);
  }
  int Cash() { return app->store().GetInt(vellora::FlowerManager::kCashKey, vellora::FlowerManager::kStartCash); }
  void SetCash(int v) {
    app->store().SetInt(vellora::FlowerManager::kCashKey, v);
    app->store().Flush();
  }
  int ServedCount() {
    std::FILE* f = std::fopen((std::string(VELLORA_BUILD_DIR) + "/served/vellora/gallery/count.txt").c_str(), "r");
    int n = 0;
    if (f) {
      if (std::fscanf(f, "%d", &n) != 1) n = 0;
      std::fclose(f);
    }
    return n;
  }

  // Starts over against a server of that tree.
  void UseServer(const LocalContentServer& other) {
    app.reset();
    TestApp::Options o;
    o.content_url = other.url();
    app = std::make_unique<TestApp>(o);
  }

  LocalContentServer server;
  std::unique_ptr<TestApp> app;
  GLRControl* glr = nullptr;
};

TEST_F(Gallery, PagesRunFromTheNewestPhotoAndHideSlotsPastTheOldest) {
  Open();
  EXPECT_TRUE(app->Shown("_Loading"));
  EXPECT_FALSE(app->Shown("_CTNGallery"));
  EXPECT_FALSE(app->Shown("_CTNPhoto"));
  app->Screenshot("gallery_loading.png");
  ASSERT_TRUE(GridReady());
  const int total = ServedCount();
  ASSERT_GT(total, 18);
  const int n = static_cast<int>(glr->_GITems.size());
  ASSERT_EQ(n, 18);
  EXPECT_EQ(glr->totalPhotoOnline, total);
  EXPECT_EQ(glr->totalPages, (total + n - 1) / n);
  ASSERT_EQ(static_cast<int>(glr->pDropdown->options.size()), glr->totalPages);
  EXPECT_EQ(glr->pDropdown->options[0], "Page 1");
  for (int i = 0; i < n; ++i) EXPECT_EQ(glr->pIDOfCurrentPage[i], total - 1 - i);
  // Thumbnails wait 1.5 s before they are asked for.
  app->Advance(1.4);
  EXPECT_EQ(glr->thumbRequests(), 0);
  ASSERT_TRUE(ThumbsShown(n));
  EXPECT_EQ(glr->thumbRequests(), n);
  auto* t0 = glr->_GITems[0]->theThumbnail;
  ASSERT_NE(t0->texture, nullptr);
  EXPECT_EQ(t0->texture->width(), 200);
  EXPECT_EQ(t0->texture.get(), glr->_LoadedThumbs[total - 1].get());
  app->Screenshot("gallery_grid.png");
  // The grid sits in the middle of the 720 px wide screen.
  ASSERT_TRUE(app->ScreenCenter("Grid"));
  EXPECT_NEAR(app->ScreenCenter("Grid")->x, 360, 1);

  // The last page holds what is left; the rest of its slots are hidden.
  const int last = glr->totalPages - 1;
  glr->pDropdown->SetValue(last);
  const int left = total - last * n;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(glr->pIDOfCurrentPage[i], total - 1 - i - last * n);
    EXPECT_EQ(glr->_GITems[i]->gameObject().activeSelf(), i < left) << "slot " << i;
  }
  ASSERT_TRUE(ThumbsShown(left));
  EXPECT_EQ(glr->_GITems[left - 1]->_LoadingPhotoID, 0);

  // Back on page 1 the cache answers: no new requests, thumbnails at once.
  const int asked = glr->thumbRequests();
  glr->pDropdown->SetValue(0);
  app->Frames(1);
  EXPECT_EQ(glr->thumbRequests(), asked);
  for (int i = 0; i < n; ++i) EXPECT_TRUE(glr->_GITems[i]->theThumbnail->gameObject().activeSelf());
}

TEST_F(Gallery, FullViewOpensAfterTheDelayWithNeighbourButtons) {
  Open();
  ASSERT_TRUE(GridReady());
  const int total = glr->totalPhotoOnline;
  ASSERT_TRUE(app->Tap("Slot0"));
  // The wait shows at once on the tapped slot; the view itself opens after 1.5 s.
  EXPECT_TRUE(glr->_GITems[0]->myOpeningSign->activeInHierarchy());
  EXPECT_FALSE(glr->_GITems[1]->myOpeningSign->activeInHierarchy());
  app->Screenshot("gallery_opening.png");
  app->Advance(1.4);
  EXPECT_FALSE(app->Shown("_CTNPhoto"));  // a tap opens nothing for 1.5 s
  EXPECT_TRUE(glr->_GITems[0]->myOpeningSign->activeInHierarchy());
  // On the frame the view opens its photo has only just been asked for.
  ASSERT_TRUE(OpensWithinFrames(30));
  EXPECT_EQ(glr->_IDOfDisplayingFullPhoto, total - 1);
  EXPECT_TRUE(app->Shown("_LDSign"));  // not loaded yet: loading sign, no picture
  EXPECT_EQ(glr->_FullPhoto->texture, nullptr);
  EXPECT_FALSE(app->Shown("_BTNPrev"));
  EXPECT_TRUE(app->Shown("_BTNNext"));
  ASSERT_TRUE(PhotoShown());
  EXPECT_FALSE(app->Shown("_LDSign"));
  auto* rt = glr->_FullPhoto->gameObject().GetComponent<ve::RectTransform>();
  const auto& tex = glr->_LoadedPhoto[total - 1];
  ASSERT_NE(tex, nullptr);
  EXPECT_FLOAT_EQ(rt->sizeDelta.x, glr->wForFullPhoto);
  EXPECT_FLOAT_EQ(rt->sizeDelta.y, glr->wForFullPhoto * tex->height() / static_cast<float>(tex->width()));
  app->Screenshot("gallery_photo.png");

  ASSERT_TRUE(app->Tap("_BTNNext"));
  // Next answers on the frame it is tapped: the old photo goes, the sign says it loads.
  EXPECT_FALSE(glr->_FullPhoto->gameObject().activeSelf());
  EXPECT_TRUE(app->Shown("_LDSign"));
  app->Advance(1.6);
  EXPECT_FALSE(glr->_GITems[0]->myOpeningSign->activeInHierarchy());
  EXPECT_EQ(glr->_CurrentFullPhotoOrder, 1);
  EXPECT_EQ(glr->_IDOfDisplayingFullPhoto, total - 2);
  EXPECT_TRUE(app->Shown("_BTNPrev"));
  ASSERT_TRUE(PhotoShown());
  ASSERT_TRUE(app->Tap("_BTNPrev"));
  app->Advance(1.6);
  // A photo seen before comes from the cache the moment the view opens.
  EXPECT_EQ(glr->_IDOfDisplayingFullPhoto, total - 1);
  EXPECT_TRUE(glr->_FullPhoto->gameObject().activeSelf());
  EXPECT_EQ(glr->photoRequests(), 2);

  // The last slot of a full page, and the last shown slot of the last page, have no next.
  glr->AnItemClicked(17);
  app->Advance(1.6);
  EXPECT_FALSE(app->Shown("_BTNNext"));
  EXPECT_TRUE(app->Shown("_BTNPrev"));
  const int last = glr->totalPages - 1;
  glr->ClickCloseFullPhoto();
  EXPECT_FALSE(app->Shown("_CTNPhoto"));
  glr->pDropdown->SetValue(last);
  const int left = total - last * 18;
  glr->AnItemClicked(left - 1);
  app->Advance(1.6);
  EXPECT_EQ(glr->_IDOfDisplayingFullPhoto, 0);
  EXPECT_FALSE(app->Shown("_BTNNext"));
  // Close leads back to the grid, not out of the gallery (nothing covers it).
  ASSERT_TRUE(app->Tap("BtnClose"));
  app->Frames(3);
  EXPECT_EQ(app->engine().activeSceneName(), "Gallery");
  EXPECT_FALSE(app->Shown("_CTNPhoto"));
  EXPECT_TRUE(app->Shown("_CTNGallery"));
}

TEST_F(Gallery, SavingTakesFifteenFlowersEachTimeAndStoresTheJpeg) {
  SetCash(40);
  Open();
  ASSERT_TRUE(GridReady());
  const int id = glr->totalPhotoOnline - 1;
  // The save button on a photo still loading takes nothing.
  glr->AnItemClicked(0);
  app->Advance(1.4);
  ASSERT_TRUE(OpensWithinFrames(30));
  ASSERT_FALSE(glr->_FullPhoto->gameObject().activeSelf());
  glr->ClickDownloadPhoto();
  ASSERT_NE(app->alerts().Current(), nullptr);
  EXPECT_EQ(app->alerts().Current()->title, "Please wait");
  EXPECT_EQ(Cash(), 40);
  app->alerts().Press(0);
  ASSERT_TRUE(PhotoShown());
  // The view hides the grid outright: nothing of its header shows beside Close.
  EXPECT_FLOAT_EQ(app->Find("_CTNPhoto")->GetComponent<ve::Image>()->color.a, 1.0f);
  ASSERT_TRUE(app->Tap("BtnSave"));
  ASSERT_TRUE(AlertTitled("Successful"));
  const std::string saved = app->picturesDir() + "/Quarn" + std::to_string(id) + ".jpg";
  // The player learns which file the photo became.
  const char* home = std::getenv("HOME");
  EXPECT_EQ(app->alerts().Current()->message, "Saved in your gallery\nIt is in\n" + ve::PathLines(saved, home ? home : ""));
  app->alerts().Press(0);
  EXPECT_EQ(Cash(), 25);
  EXPECT_FALSE(app->Shown("_CTNPhoto"));  // a good save closes the view
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(fs::file_size(saved),
            fs::file_size(std::string(VELLORA_BUILD_DIR) + "/served/vellora/gallery/glr_" + std::to_string(id) + ".jpg"));
  // Thumbnails arrive over loopback in real time: shoot once they all have.
  ASSERT_TRUE(ThumbsShown(18));
  app->Screenshot("gallery_saved.png");

  // Again: 15 more, and the second copy is named apart from the first.
  glr->AnItemClicked(0);
  app->Advance(1.6);
  ASSERT_TRUE(app->Tap("BtnSave"));
  ASSERT_TRUE(AlertTitled("Successful"));
  const std::string again = app->alerts().Current()->message;
  std::string flat = again;
  std::erase(flat, '\n');
  EXPECT_EQ(again.rfind("Saved in your gallery\nIt is in\n", 0), 0u) << again;
  EXPECT_NE(flat.find(app->picturesDir() + "/"), std::string::npos) << again;
  EXPECT_EQ(flat.find(saved), std::string::npos) << again;
  app->alerts().Press(0);
  EXPECT_EQ(Cash(), 10);

  // 10 left: the wallet says so, nothing is saved and the view stays.
  glr->AnItemClicked(0);
  app->Advance(1.6);
  ASSERT_TRUE(app->Tap("BtnSave"));
  ASSERT_NE(app->alerts().Current(), nullptr);
  EXPECT_EQ(app->alerts().Current()->message, "You don't have enough flowers");
  EXPECT_EQ(Cash(), 10);
  EXPECT_TRUE(app->Shown("_CTNPhoto"));
}

TEST_F(Gallery, FailedSaveShowsTheErrorAndKeepsTheView) {
  Open();
  ASSERT_TRUE(GridReady());
  ve::RecordingGallerySaver failing;
  failing.fail_next = "disk full";
  ve::GallerySaver* real = app->app().services().gallery;
  app->app().services().gallery = &failing;
  glr->AnItemClicked(0);
  app->Advance(1.6);
  ASSERT_TRUE(PhotoShown());
  const int before = Cash();
  ASSERT_TRUE(app->Tap("BtnSave"));
  ASSERT_NE(app->alerts().Current(), nullptr);
  EXPECT_EQ(app->alerts().Current()->title, "Error");
  EXPECT_EQ(app->alerts().Current()->message, "Got error when saving photo. Please try again");
  app->alerts().Press(0);
  EXPECT_EQ(Cash(), before - 15);
  EXPECT_TRUE(app->Shown("_CTNPhoto"));
  ASSERT_EQ(failing.failures.size(), 1u);
  EXPECT_EQ(failing.failures[0], "Quarn" + std::to_string(glr->_IDOfDisplayingFullPhoto));
  app->app().services().gallery = real;
}

TEST_F(Gallery, CountFailureAlertsOnceThenRetryLoadsTheGrid) {
  ASSERT_TRUE(server.Control("fail=/vellora/gallery&status=500"));
  Open();
  ASSERT_TRUE(AlertTitled("Connection Error"));
  const auto* a = app->alerts().Current();
  EXPECT_EQ(a->message, "Fail to load photos");
  ASSERT_EQ(a->buttons.size(), 2u);
  EXPECT_EQ(a->buttons[0], "Try again");
  EXPECT_EQ(a->buttons[1], "Quit");
  EXPECT_TRUE(app->Shown("_Loading"));
  app->Screenshot("gallery_error.png");
  ASSERT_TRUE(server.Control("clear=1"));
  app->alerts().Press(0);
  ASSERT_TRUE(GridReady());
  EXPECT_EQ(glr->countRequests(), 2);
  ASSERT_TRUE(ThumbsShown(18));
}

TEST_F(Gallery, ThumbnailFailuresShowOneAlertAndQuitGoesHome) {
  Open();
  ASSERT_TRUE(GridReady());
  ASSERT_TRUE(server.Control("fail=/vellora/gallery/glr_&status=404"));
  ASSERT_TRUE(AlertTitled("Connection Error"));
  app->Advance(0.5);
  EXPECT_EQ(app->alerts().Count(), 1u);  // eighteen failures, one alert
  app->engine().RegisterScene("Home", 0, [](ve::Engine& e) { e.CreateObject("HomeMarker"); });
  app->alerts().Press(1);
  app->Frames(2);
  EXPECT_EQ(app->engine().activeSceneName(), "Home");
}

TEST_F(Gallery, FullPhotoFailureRetriesTheShownPhoto) {
  Open();
  ASSERT_TRUE(GridReady());
  ASSERT_TRUE(ThumbsShown(18));
  const int id = glr->totalPhotoOnline - 1;
  ASSERT_TRUE(server.Control("fail=/vellora/gallery/glr_" + std::to_string(id) + ".jpg&status=500"));
  glr->AnItemClicked(0);
  app->Advance(1.6);
  ASSERT_TRUE(AlertTitled("Connection Error"));
  EXPECT_TRUE(app->Shown("_LDSign"));
  ASSERT_TRUE(server.Control("clear=1"));
  app->alerts().Press(0);
  ASSERT_TRUE(GridReady());
  ASSERT_TRUE(PhotoShown());
  EXPECT_EQ(glr->_IDOfDisplayingFullPhoto, id);
  EXPECT_NE(glr->_LoadedPhoto[id], nullptr);
}

// A picture that arrives but is refused is not a connection fault: the
// player is told the photo cannot be shown, not to check the network.
TEST_F(Gallery, PictureBombsSayThePhotoCannotBeShown) {
  // Headers promising 30000 x 30000: the newest thumbnail (a PNG under a .jpg
  // name) and the next photo in full.
  const int total = ServedCount();
  ASSERT_GT(total, 2);
  vellora::ServedCopy served;
  ASSERT_TRUE(served.ok());
  const std::string dir = "vellora/gallery/glr_";
  ASSERT_TRUE(served.Put(dir + std::to_string(total - 1) + "_thumb.jpg", fixtures::PngDeclaring(30000, 30000)));
  ASSERT_TRUE(served.Put(dir + std::to_string(total - 2) + ".jpg", fixtures::JpegDeclaring(30000, 30000)));
  LocalContentServer bombs(served.root());
  ASSERT_TRUE(bombs.ok());
  UseServer(bombs);
  const long before = fixtures::PeakRssKb();
  Open();
  ASSERT_TRUE(GridReady());
  ASSERT_TRUE(AlertTitled("Photo"));
  EXPECT_EQ(app->alerts().Current()->message, "This photo could not be shown");
  EXPECT_EQ(glr->_LoadedThumbs[total - 1], nullptr);
  app->alerts().Press(0);

  glr->AnItemClicked(1);
  app->Advance(1.6);
  ASSERT_TRUE(AlertTitled("Photo"));
  EXPECT_EQ(app->alerts().Current()->message, "This photo could not be shown");
  EXPECT_EQ(glr->_LoadedPhoto[total - 2], nullptr);
  EXPECT_FALSE(glr->_FullPhoto->gameObject().activeSelf());
  EXPECT_LT(fixtures::PeakRssKb() - before, fixtures::kBombGrowthKb);
  app.reset();  // its connections close before the server goes
}

// A picture inside the budget but far larger than the screen (a few hundred
// bytes declaring 4096 x 4096, 64 MB at full size) is decoded at the size it
// is shown: it is shown, and the memory it takes stays a fraction of that.
TEST_F(Gallery, APictureFarLargerThanTheScreenIsShownAtScreenSize) {
  const int total = ServedCount();
  ASSERT_GT(total, 2);
  vellora::ServedCopy served;
  ASSERT_TRUE(served.ok());
  const std::string dir = "vellora/gallery/glr_";
  ASSERT_TRUE(served.Put(dir + std::to_string(total - 1) + "_thumb.jpg", fixtures::JpegDeclaring(4096, 4096)));
  ASSERT_TRUE(served.Put(dir + std::to_string(total - 1) + ".jpg", fixtures::JpegDeclaring(4096, 4096)));
  LocalContentServer big(served.root());
  ASSERT_TRUE(big.ok());
  UseServer(big);
  const long before = fixtures::PeakRssKb();
  Open();
  ASSERT_TRUE(GridReady());
  ASSERT_TRUE(ThumbsShown(1));
  EXPECT_FALSE(app->alerts().IsShowing());
  EXPECT_NE(glr->_LoadedThumbs[total - 1], nullptr);
  glr->AnItemClicked(0);
  app->Advance(1.4);
  // The longest frame while the photo arrives, decodes and becomes a texture
  // (a figure only: the machine's speed decides it).
  double worst_ms = 0;
  for (int i = 0; i < 20000 && !glr->_FullPhoto->gameObject().activeSelf(); ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    app->Frames(1);
    worst_ms = std::max(worst_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (i > 50) usleep(200);
  }
  ASSERT_TRUE(PhotoShown());
  std::printf("[ figure ] longest frame while it loads: %.1f ms\n", worst_ms);
  const auto& tex = glr->_LoadedPhoto[total - 1];
  ASSERT_NE(tex, nullptr);
  EXPECT_LE(tex->width(), 2048);
  EXPECT_GE(tex->width(), 1280);
  EXPECT_FALSE(app->alerts().IsShowing());
  std::printf("[ figure ] a 4096 x 4096 photo in the gallery: +%ld MB peak, texture %d x %d\n",
              (fixtures::PeakRssKb() - before) / 1024, tex->width(), tex->height());
  EXPECT_LT(fixtures::PeakRssKb() - before, fixtures::kBombGrowthKb);
  app.reset();
}

TEST_F(Gallery, BrokenCountIsAFailureNotAnEmptyGallery) {
  // A count the server does not serve as a number must not show "no photos".
  ASSERT_TRUE(server.Control("fail=/vellora/gallery/count.txt&status=404"));
  Open();
  ASSERT_TRUE(AlertTitled("Connection Error"));
  EXPECT_FALSE(app->Shown("_CTNGallery"));
}


// Thumbnails and photos land in textures made with the scene: every page and
// photo reuses them (the least recently shown go first, never one on screen),
// and neither a page already seen nor a thumbnail's hand-over allocates on
// the game thread.
TEST_F(Gallery, PagesAndPhotosReuseTheTexturesMadeWithTheScene) {
  Open();
  ASSERT_TRUE(GridReady());
  const int n = static_cast<int>(glr->_GITems.size());
  const int total = glr->totalPhotoOnline;
  ASSERT_GT(total, GLRControl::kThumbPool) << "a tree with more photos than the pool holds";
  std::set<const ve::Texture*> thumbs;
  auto page_shown = [&](int page) {
    glr->pDropdown->SetValue(page);
    const int shown = std::min(n, total - page * n);
    if (!ThumbsShown(shown)) return false;
    std::set<const ve::Texture*> on_page;
    for (int i = 0; i < shown; ++i) {
      const ve::Image* t = glr->_GITems[i]->theThumbnail;
      EXPECT_EQ(t->texture, glr->_LoadedThumbs[glr->pIDOfCurrentPage[i]]) << "slot " << i;
      on_page.insert(t->texture.get());
    }
    EXPECT_EQ(static_cast<int>(on_page.size()), shown) << "two slots of page " << page << " share a texture";
    thumbs.insert(on_page.begin(), on_page.end());
    return true;
  };
  for (int page = 0; page < glr->totalPages; ++page) ASSERT_TRUE(page_shown(page));
  ASSERT_TRUE(page_shown(0));
  ASSERT_TRUE(page_shown(1));
  EXPECT_LE(static_cast<int>(thumbs.size()), GLRControl::kThumbPool);
  int kept = 0;
  for (const auto& t : glr->_LoadedThumbs) kept += t != nullptr;
  EXPECT_LE(kept, GLRControl::kThumbPool);

  // More photos than the pool holds: the oldest gives its texture up.
  std::set<const ve::Texture*> photos;
  for (int order = 0; order < GLRControl::kPhotoPool + 2; ++order) {
    glr->AnItemClicked(order);
    app->Advance(1.6);
    ASSERT_TRUE(Until([&] {
      return glr->_IDOfDisplayingFullPhoto == glr->pIDOfCurrentPage[order] && glr->_FullPhoto->gameObject().activeSelf();
    }));
    EXPECT_EQ(glr->_FullPhoto->texture, glr->_LoadedPhoto[glr->_IDOfDisplayingFullPhoto]);
    photos.insert(glr->_FullPhoto->texture.get());
  }
  EXPECT_EQ(static_cast<int>(photos.size()), GLRControl::kPhotoPool);
  glr->ClickCloseFullPhoto();

  SKIP_WITHOUT_ALLOC_COUNT();
  // Pages 1 and 2 are both in the pool: flipping between them is all cache.
  const int asked = glr->thumbRequests();
  for (int warm = 0; warm < 2; ++warm) {
    glr->pDropdown->SetValue(0);
    app->Frames(2);
    glr->pDropdown->SetValue(1);
    app->Frames(2);
  }
  long long before = hubtest::ThreadAllocs();
  for (int flip = 0; flip < 4; ++flip) {
    glr->pDropdown->SetValue(flip % 2);
    app->Frames(2);
  }
  EXPECT_EQ(hubtest::ThreadAllocs() - before, 0) << "a page already seen allocates";
  EXPECT_EQ(glr->thumbRequests(), asked);

  // A decoded thumbnail (larger than the slot: its top-left corner is kept)
  // goes into a pooled texture without allocating, and never into one shown.
  ve::Picture pic;
  pic.w = 240;
  pic.h = 220;
  pic.rgba.assign(static_cast<size_t>(pic.w) * pic.h * 4, 200);
  std::vector<const ve::Texture*> shown;
  for (int i = 0; i < n; ++i) shown.push_back(glr->_GITems[i]->theThumbnail->texture.get());
  const int off_page = total - 1 - 2 * n;  // the first photo of page 3
  before = hubtest::ThreadAllocs();
  for (int id = off_page; id > off_page - 20 && id >= 0; --id) EXPECT_TRUE(glr->KeepThumb(id, pic));
  EXPECT_EQ(hubtest::ThreadAllocs() - before, 0) << "a thumbnail's hand-over allocates";
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(glr->_LoadedThumbs[glr->pIDOfCurrentPage[i]].get(), shown[i]) << "slot " << i << " lost its picture";
    EXPECT_EQ(glr->_GITems[i]->theThumbnail->texture.get(), shown[i]);
  }
  pic.w = pic.h = 120;  // smaller than a slot: refused as before
  pic.rgba.resize(120 * 120 * 4);
  EXPECT_FALSE(glr->KeepThumb(off_page, pic));

  // A full photo not seen yet: fetched, decoded, put in a pooled texture and
  // its bytes kept for saving, with no allocation on the game thread.
  const int order = GLRControl::kPhotoPool + 2;
  ASSERT_LT(order, n);
  ASSERT_EQ(glr->_LoadedPhoto[glr->pIDOfCurrentPage[order]], nullptr);
  before = hubtest::ThreadAllocs();
  glr->AnItemClicked(order);
  app->Advance(1.6);
  ASSERT_TRUE(Until([&] {
    return glr->_IDOfDisplayingFullPhoto == glr->pIDOfCurrentPage[order] && glr->_FullPhoto->gameObject().activeSelf();
  }));
  EXPECT_EQ(hubtest::ThreadAllocs() - before, 0) << "a full photo's hand-over allocates";
  EXPECT_TRUE(photos.count(glr->_FullPhoto->texture.get())) << "a texture of the pool";
}

}  // namespace
