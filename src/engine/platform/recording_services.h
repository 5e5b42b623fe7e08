// Test doubles of the mobile services: they record every call and let a test
// decide what happens (an advert becomes ready, a video completes, a save
// fails).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/services.h"

namespace ve {

class RecordingAdverts final : public Adverts {
 public:
  void Init() override { calls.push_back("Init"); }
  bool InterstitialReady() const override { return !showing_ && interstitial_ready_; }
  bool ShowInterstitial(const std::string& placement = "DefaultInterstitial") override {
    calls.push_back("ShowInterstitial:" + placement);
    if (!InterstitialReady()) return false;
    ++interstitials_shown;
    showing_ = true;
    interstitial_ready_ = auto_reload;
    return true;
  }
  bool RewardedReady() const override { return !showing_ && rewarded_ready_; }
  bool ShowRewarded(const std::string& placement = "DefaultRewardedVideo") override {
    calls.push_back("ShowRewarded:" + placement);
    if (!RewardedReady()) return false;
    ++rewarded_shown;
    showing_ = true;
    video_placement_ = placement;
    rewarded_ready_ = auto_reload;
    return true;
  }
  bool IsShowing() const override { return showing_; }

  void SetInterstitialReady(bool r) { interstitial_ready_ = r; }
  void SetRewardedReady(bool r) { rewarded_ready_ = r; }
  // Ends the video on screen with its reward; false when none is showing.
  bool CompleteRewarded(const std::string& network = "test") {
    if (!showing_ || video_placement_.empty()) return false;
    const std::string placement = std::exchange(video_placement_, "");
    showing_ = false;
    FireRewarded(network, placement);
    FireClosed();
    return true;
  }
  // Takes whatever is showing off the screen without a reward.
  void CloseAdvert() {
    if (!showing_) return;
    showing_ = false;
    video_placement_.clear();
    FireClosed();
  }

  bool auto_reload = false;  // ready again at once after a show
  int interstitials_shown = 0;
  int rewarded_shown = 0;
  std::vector<std::string> calls;

 private:
  bool interstitial_ready_ = false;
  bool rewarded_ready_ = false;
  bool showing_ = false;
  std::string video_placement_;
};

class RecordingLeaderboards final : public Leaderboards {
 public:
  // Room for a long session, so recording a game over allocates nothing.
  RecordingLeaderboards() {
    reports.reserve(256);
    shown.reserve(64);
  }
  void Init() override { ++inits; }
  void ReportScore(const std::string& board, int32_t score) override { reports.emplace_back(board, score); }
  void ShowBoard(const std::string& board) override { shown.push_back(board); }
  void ShowAll() override { shown.push_back(""); }

  int inits = 0;
  std::vector<std::pair<std::string, int32_t>> reports;
  std::vector<std::string> shown;  // "" for ShowAll
};

class RecordingGallerySaver final : public GallerySaver {
 public:
  struct Saved {
    std::string file_name;
    Picture picture;
  };
  void Save(const Picture& picture, const std::string& file_name, DoneFn done) override {
    std::string error = std::exchange(fail_next, "");
    if (error.empty()) saves.push_back({file_name, picture});
    else failures.push_back(file_name);
    if (done) done(error);
  }
  std::string fail_next;  // the next save reports this error
  std::vector<Saved> saves;
  std::vector<std::string> failures;
};

class RecordingSharer final : public Sharer {
 public:
  struct Shared {
    std::string message;
    Picture picture;
    std::string file_name;
  };
  void Share(const Picture& picture, const std::string& file_name, const std::string& message,
             DoneFn done) override {
    std::string error = std::exchange(fail_next, "");
    if (error.empty()) shares.push_back({message, picture, file_name});
    if (done) done(error);
  }
  std::string fail_next;
  std::vector<Shared> shares;
};

// Applies the same link rule as the real ones, so game tests see refusals.
class RecordingLinks final : public Links {
 public:
  bool OpenInApp(const std::string& url) override { return Record(url, true); }
  bool OpenExternal(const std::string& url) override { return Record(url, false); }
  bool HasInAppBrowser() const override { return in_app_browser; }
  AppStore DeviceStore() const override { return device_store; }

  // What the links say of the device: a desktop's unless a test plays a phone.
  bool in_app_browser = false;
  AppStore device_store = AppStore::Apple;

  struct Opened {
    std::string url;
    bool in_app;
  };
  std::vector<Opened> opened;
  std::vector<std::string> refused;

 private:
  bool Record(const std::string& url, bool in_app) {
    if (!IsOpenableLink(url)) {
      refused.push_back(url);
      return false;
    }
    opened.push_back({url, in_app});
    return true;
  }
};

class MemoryClipboard final : public Clipboard {
 public:
  bool SetText(const std::string& t) override {
    text = t;
    ++sets;
    return true;
  }
  std::string GetText() const override { return text; }
  std::string text;
  int sets = 0;
};

// All doubles together, for the headless runner.
struct RecordingServiceSet {
  Services services() { return {&adverts, &leaderboards, &gallery, &sharer, &links, &clipboard}; }
  RecordingAdverts adverts;
  RecordingLeaderboards leaderboards;
  RecordingGallerySaver gallery;
  RecordingSharer sharer;
  RecordingLinks links;
  MemoryClipboard clipboard;
};

}  // namespace ve
