// Shared set-up for the Feel The Beat tests: a content server of our own, a
// TestApp pointed at it, the scene registered and loaded, helpers to put
// song files in the song folder and to run frames until something happens.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "economy/ads_network.h"
#include "engine/core/engine.h"
#include "engine/ui/alerts.h"
#include "games/beat/feel_the_beat.h"

namespace beat_test {

namespace fs = std::filesystem;
using vellora::FTBControl;
using vellora::FTBPlay;
using vellora::FTBSongLib;
using vellora::LocalContentServer;
using vellora::TestApp;

inline std::string Served(int id) {
  return std::string(VELLORA_BUILD_DIR) + "/served/vellora/Beats/ftb" + std::to_string(id) + ".mp3";
}

class Beat : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    TestApp::Options o;
    o.software_video = WantPixels();
    o.content_url = server.url();
    app = std::make_unique<TestApp>(o);
    // The connection check goes to our server too, so its faults reach it.
    app->app().gameSettings().check_url = server.url() + "/ping";
  }
  virtual bool WantPixels() const { return false; }

  // Loads the scene and waits for the connection check to show the list.
  void Open() {
    ASSERT_TRUE(app->Load("GM11"));
    ctrl = app->engine().FindComponent<FTBControl>(true);
    lib = app->engine().FindComponent<FTBSongLib>(true);
    play = app->engine().FindComponent<FTBPlay>(true);
    ASSERT_TRUE(ctrl && lib && play);
    ASSERT_TRUE(Until([&] { return app->Shown("_CTNList"); })) << "the list never showed";
  }

  vellora::AdsNetwork& MakeGateway() {
    ve::GameObject& o = app->engine().CreateObject("Adnetworks");
    app->engine().DontDestroyOnLoad(o);
    auto& ads = o.AddComponent<vellora::AdsNetwork>();
    app->Frames(1);
    return ads;
  }

  // Frames until done() holds. Requests run on the network and the song
  // folder's check decodes whole songs on a worker, so the cap is on frames
  // plus real time: generous (20 s and more), since a loaded two-core
  // machine is slow at both and only a failure waits it out.
  bool Until(const std::function<bool()>& done, int max_frames = 100000) {
    for (int i = 0; i < max_frames; ++i) {
      if (done()) return true;
      app->Frames(1);
      if (i > 50) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
  }

  std::string SongFolder() const { return app->app().gameSettings().data_dir + "/FeelTheBeat/"; }
  std::string SongPath(int id) const { return SongFolder() + "ftb" + std::to_string(id) + ".mp3"; }
  void PutSong(int id) {
    fs::create_directories(SongFolder());
    fs::copy_file(Served(id), SongPath(id), fs::copy_options::overwrite_existing);
  }
  void PutBytes(int id, size_t n, char fill = 'x') {
    fs::create_directories(SongFolder());
    std::ofstream(SongPath(id), std::ios::binary) << std::string(n, fill);
  }

  bool RowShowsPlay(int id) {
    ve::GameObject* row = lib->_ListItems.at(id);
    auto* it = row->GetComponent<vellora::FTBCItem>();
    return it->icPlay->activeSelf() && !it->icDown->activeSelf();
  }

  std::string AlertTitle() {
    auto* a = app->alerts().Current();
    return a ? a->title : "";
  }

  LocalContentServer server;
  std::unique_ptr<TestApp> app;
  FTBControl* ctrl = nullptr;
  FTBSongLib* lib = nullptr;
  FTBPlay* play = nullptr;
};

}  // namespace beat_test
