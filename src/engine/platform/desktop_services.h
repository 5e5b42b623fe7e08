// Desktop implementations of the mobile services. Nothing here draws: the UI
// layer reads the advert and leaderboard state and draws it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/files.h"
#include "engine/platform/launcher.h"
#include "engine/platform/services.h"

namespace ve {

class Log;
class Store;

// House adverts. An interstitial card whose close button comes after a
// delay; a rewarded "video" that pays out only when watched to the end. Each
// kind is ready again a while after it was shown; interstitials also keep a
// least gap after the last one went and a cap per hour, as an ad network's
// frequency capping does. Driven by real time through Tick, so a paused game
// (time scale 0) still runs its advert.
class DesktopAdverts final : public Adverts {
 public:
  struct Timing {
    double first_load_sec = 1.0;
    double reload_sec = 3.0;
    double close_after_sec = 2.0;  // interstitial
    double video_sec = 5.0;        // rewarded
    double min_gap_sec = 0;        // interstitial: from the close of the last one
    int cap_per_hour = 0;          // interstitials shown in any hour; 0: no cap
  };
  enum class Showing { None, Interstitial, Rewarded };
  static constexpr const char* kNetwork = "house";

  DesktopAdverts() : DesktopAdverts(Timing{}) {}
  explicit DesktopAdverts(Timing timing);

  bool InterstitialReady() const override;
  bool ShowInterstitial(const std::string& placement = "DefaultInterstitial") override;
  bool RewardedReady() const override { return showing_ == Showing::None && rewarded_wait_ <= 0; }
  bool ShowRewarded(const std::string& placement = "DefaultRewardedVideo") override;
  bool IsShowing() const override { return showing_ != Showing::None; }

  void Tick(double real_dt_sec);
  Showing showing() const { return showing_; }
  const std::string& placement() const { return placement_; }
  // Rewarded: how much of the video has played. Interstitial: how far the
  // wait for the close button has gone. 0..1.
  double Progress() const;
  bool CloseAvailable() const;
  // The video on screen was watched to the end and has paid out.
  bool RewardEarned() const { return earned_; }
  // Adverts shown so far (each one counts when it comes up).
  int shownCount() const { return shown_count_; }
  // Takes the advert off the screen; false while its close button is not
  // available yet. Closing a video early gives nothing.
  bool Close();

 private:
  Timing timing_;
  Showing showing_ = Showing::None;
  std::string placement_;
  double elapsed_ = 0;
  double interstitial_wait_;
  double rewarded_wait_;
  bool earned_ = false;
  int shown_count_ = 0;
  double clock_ = 0;                 // seconds ticked so far
  double last_interstitial_end_ = -1e9;
  std::vector<double> interstitial_times_;  // shows within the last hour
};

class LeaderboardClient;

// Scores kept in the saved values (one key per board, best score kept) and
// the overlay the player asked to see. With a client, boards named
// "Leaderboard0".."Leaderboard9" are also reported to the shared service.
class DesktopLeaderboards final : public Leaderboards {
 public:
  static constexpr const char* kKeyPrefix = "DesktopLeaderboard.";
  struct Overlay {
    bool visible = false;
    std::string board;  // empty: all boards
  };

  explicit DesktopLeaderboards(Store& store) : store_(store) {}
  void Init() override { initialised_ = true; }
  bool initialised() const { return initialised_; }
  void ReportScore(const std::string& board, int32_t score) override;
  void ShowBoard(const std::string& board) override { overlay_ = {true, board}; }
  void ShowAll() override { overlay_ = {true, ""}; }

  void SetClient(LeaderboardClient* client) { client_ = client; }
  LeaderboardClient* client() const { return client_; }
  // 0..9 for "Leaderboard0".."Leaderboard9", else -1.
  static int BoardNumber(const std::string& board);

  const Overlay& RequestedOverlay() const { return overlay_; }
  void DismissOverlay() { overlay_ = {}; }
  std::optional<int32_t> BestScore(const std::string& board) const;
  // Boards with a score, sorted by name.
  std::vector<std::pair<std::string, int32_t>> Scores() const;

 private:
  Store& store_;
  Overlay overlay_;
  bool initialised_ = false;
  LeaderboardClient* client_ = nullptr;
};

// $XDG_PICTURES_DIR, else the user-dirs.dirs entry, else ~/Pictures.
std::string PicturesFolder();

// A file path as a player reads it in a dialog: the home folder as "~", cut
// into lines of at most `width` characters at its slashes only, so no line
// breaks inside a folder or file name ("~/Pictures/Vellora/" then
// "20270103.jpg"). A single name longer than a line keeps a line of its own.
std::string PathLines(const std::string& path, const std::string& home, size_t width = 26);

// Writes JPEGs into <pictures>/Vellora (or the given folder). A name already
// taken gets a number instead of overwriting an earlier picture.
class DesktopGallerySaver final : public GallerySaver {
 public:
  explicit DesktopGallerySaver(std::string folder = "", Log* log = nullptr);
  void Save(const Picture& picture, const std::string& file_name, DoneFn done) override;
  const std::string& folder() const { return folder_; }
  const std::string& LastSavedPath() const { return last_path_; }
  std::string Where() const override;

 private:
  std::string folder_;
  std::string last_path_;
  Log* log_;
};

// Saves the picture into the share folder (data folder + "/Shared"), puts the
// message on the clipboard and opens the folder in the file manager.
class DesktopSharer final : public Sharer {
 public:
  DesktopSharer(std::string share_folder, Clipboard& clipboard, Launcher& launcher, Log* log = nullptr);
  void Share(const Picture& picture, const std::string& file_name, const std::string& message,
             DoneFn done) override;
  const std::string& LastSharedPath() const { return last_path_; }
  std::string Where() const override;

 private:
  std::string folder_;
  Clipboard& clipboard_;
  Launcher& launcher_;
  std::string last_path_;
  bool folder_opened_ = false;
  Log* log_;
};

// Opens http and https links with xdg-open; there is no in-app browser on
// the desktop, so OpenInApp uses the system browser as well.
class DesktopLinks final : public Links {
 public:
  explicit DesktopLinks(Launcher& launcher, Log* log = nullptr) : launcher_(launcher), log_(log) {}
  bool OpenInApp(const std::string& url) override { return OpenExternal(url); }
  bool OpenExternal(const std::string& url) override;

 private:
  Launcher& launcher_;
  Log* log_;
};

// The SDL clipboard when SDL video is running, else a text kept in memory
// (headless runs and tests).
class SdlClipboard final : public Clipboard {
 public:
  bool SetText(const std::string& text) override;
  std::string GetText() const override;

 private:
  std::string memory_;
};

// Every desktop service wired together, for the app to own in one piece.
struct DesktopServiceSet {
  // Shared pictures go to <data_folder>/Shared; gallery_folder empty means
  // <pictures>/Vellora.
  DesktopServiceSet(Store& store, const std::string& data_folder, Log* log = nullptr,
                    const std::string& gallery_folder = "")
      : leaderboards(store),
        gallery(gallery_folder, log),
        sharer((data_folder.empty() ? DataFolder("") : data_folder) + "/Shared", clipboard, launcher, log),
        links(launcher, log) {}
  Services services() { return {&adverts, &leaderboards, &gallery, &sharer, &links, &clipboard}; }

  ProcessLauncher launcher;
  SdlClipboard clipboard;
  DesktopAdverts adverts;
  DesktopLeaderboards leaderboards;
  DesktopGallerySaver gallery;
  DesktopSharer sharer;
  DesktopLinks links;
};

// Writes the picture as "<folder>/<sanitised name>.jpg", numbering the name
// when taken. Returns the error, empty on success, and the path written.
std::string SavePictureAsJpeg(const std::string& folder, const Picture& picture, const std::string& file_name,
                              std::string* path);

}  // namespace ve
