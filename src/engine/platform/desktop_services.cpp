/*
 * Timers, the saved values, JPEG files, xdg-open and a clipboard take the place of a phone's
 * adverts, leaderboards, gallery, share sheet and links. An advert goes through three calls: a
 * Show method puts it up, Tick moves time on and pays a video's reward, and Close takes it down
 * and tells the listeners. The gallery saver and the sharer both write through SavePictureAsJpeg
 * and remember the path, which Where later turns into text for the player. Both call done before
 * they return, with an empty string for success.
 */
#include "engine/platform/desktop_services.h"

#include <SDL.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "engine/core/log.h"
#include "engine/platform/files.h"
#include "engine/platform/leaderboard_client.h"
#include "engine/store/store.h"

namespace ve {
namespace {

// Without a log the message goes to stderr, so a service built with a null log still leaves a
// trace.
void Report(Log* log, bool error, const std::string& msg) {
  if (log) {
    error ? log->Error(msg) : log->Info(msg);
  } else {
    std::fprintf(stderr, "[%s] %s\n", error ? "error" : "info", msg.c_str());
  }
}

// An empty HOME counts as unset; the password database is asked next, and /tmp is the last resort.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0]) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

void Finish(const DoneFn& done, const std::string& error) {
  if (done) done(error);
}

}  // namespace

// ---------------------------------------------------------------- adverts

DesktopAdverts::DesktopAdverts(Timing timing)
    : timing_(timing), interstitial_wait_(timing.first_load_sec), rewarded_wait_(timing.first_load_sec) {
  // ShowInterstitial drops old times before it adds one and is held to the cap, so the list does
  // not outgrow this. A negative cap becomes 0 first: cast to size_t it would ask for a huge
  // buffer.
  interstitial_times_.reserve(static_cast<size_t>(std::max(timing.cap_per_hour, 0)) + 1);
}

bool DesktopAdverts::InterstitialReady() const {
  if (showing_ != Showing::None || interstitial_wait_ > 0) return false;
  // last_interstitial_end_ starts far in the past, so the first advert passes. With a gap of 30,
  // one closed at 100 s allows the next from 130 s.
  if (clock_ - last_interstitial_end_ < timing_.min_gap_sec) return false;
  if (timing_.cap_per_hour > 0) {
    // The hour slides: a show at 10 s stops counting at 3610 s. This const method only counts;
    // ShowInterstitial does the removing.
    const auto in_hour = std::count_if(interstitial_times_.begin(), interstitial_times_.end(),
                                       [this](double t) { return clock_ - t < 3600; });
    if (in_hour >= timing_.cap_per_hour) return false;
  }
  return true;
}

bool DesktopAdverts::ShowInterstitial(const std::string& placement) {
  if (!InterstitialReady()) return false;
  if (timing_.cap_per_hour > 0) {
    // Exactly the times InterstitialReady no longer counts, so dropping them cannot change its
    // answer.
    std::erase_if(interstitial_times_, [this](double t) { return clock_ - t >= 3600; });
    interstitial_times_.push_back(clock_);
  }
  showing_ = Showing::Interstitial;
  ++shown_count_;
  placement_ = placement;
  elapsed_ = 0;
  earned_ = false;
  // The reload starts when the advert comes up, not when it closes. With the default times, a card
  // closed after 2 s leaves 1 s to wait.
  interstitial_wait_ = timing_.reload_sec;
  return true;
}

bool DesktopAdverts::ShowRewarded(const std::string& placement) {
  if (!RewardedReady()) return false;
  showing_ = Showing::Rewarded;
  ++shown_count_;
  placement_ = placement;
  elapsed_ = 0;
  // Cleared here and not in Close, so RewardEarned keeps its answer after the video is gone, until
  // the next advert of either kind.
  earned_ = false;
  rewarded_wait_ = timing_.reload_sec;
  return true;
}

void DesktopAdverts::Tick(double dt) {
  // Written this way round to turn away NaN as well as zero and negative steps; a NaN added to
  // clock_ would stay there for good.
  if (!(dt > 0)) return;
  clock_ += dt;
  // Both waits run on while an advert is up, so they come before the early return. They may fall
  // below zero; the ready checks only ask whether they are above it.
  interstitial_wait_ -= dt;
  rewarded_wait_ -= dt;
  if (showing_ == Showing::None) return;
  elapsed_ += dt;
  // earned_ limits the payout to one per show, however long the video stays up. With a 5 s video,
  // two ticks of 3 s pay on the second, at 6 s.
  if (showing_ == Showing::Rewarded && !earned_ && elapsed_ >= timing_.video_sec) {
    earned_ = true;  // set first: the handler may look at the state
    FireRewarded(kNetwork, placement_);
  }
}

double DesktopAdverts::Progress() const {
  double span = 0;
  if (showing_ == Showing::Rewarded) span = timing_.video_sec;
  else if (showing_ == Showing::Interstitial) span = timing_.close_after_sec;
  else return 0;
  // A span of zero has nothing to wait for and counts as complete, which also avoids the division.
  // The clamp is needed because elapsed_ keeps growing until Close: 0.5 s of a 2 s wait gives
  // 0.25, 3 s gives 1.
  return span <= 0 ? 1.0 : std::clamp(elapsed_ / span, 0.0, 1.0);
}

bool DesktopAdverts::CloseAvailable() const {
  if (showing_ == Showing::Interstitial) return elapsed_ >= timing_.close_after_sec;
  // A video can be closed at any moment; closing before Tick has paid simply means no reward.
  return showing_ == Showing::Rewarded;
}

bool DesktopAdverts::Close() {
  if (!CloseAvailable()) return false;
  if (showing_ == Showing::Interstitial) last_interstitial_end_ = clock_;
  showing_ = Showing::None;
  placement_.clear();
  // Fired last, when the state is already clear, so a handler finds no advert showing and may
  // start another that is ready.
  FireClosed();
  return true;
}

// ----------------------------------------------------------- leaderboards

int DesktopLeaderboards::BoardNumber(const std::string& board) {
  constexpr std::string_view kPrefix = "Leaderboard";
  // Exactly one character may follow the prefix: "Leaderboard7" gives 7, while "Leaderboard10" is
  // too long and gives -1.
  if (board.size() != kPrefix.size() + 1 || board.compare(0, kPrefix.size(), kPrefix) != 0) return -1;
  const char d = board.back();
  return d >= '0' && d <= '9' ? d - '0' : -1;
}

void DesktopLeaderboards::ReportScore(const std::string& board, int32_t score) {
  // Queued for the service whatever the local list holds: the outbox and the
  // service keep only the best.
  if (const int n = BoardNumber(board); client_ && n >= 0) client_->Queue(n, score);
  const std::string key = kKeyPrefix + board;
  // HasKey lets a first score of INT32_MIN through, which would otherwise equal the fallback and
  // never be stored. An equal score returns here too, sparing a Save.
  if (store_.HasKey(key) && store_.GetInt(key, INT32_MIN) >= score) return;
  store_.SetInt(key, score);
  store_.Save();
}

std::optional<int32_t> DesktopLeaderboards::BestScore(const std::string& board) const {
  const std::string key = kKeyPrefix + board;
  // Keeps a board without a score apart from one whose best is 0.
  if (!store_.HasKey(key)) return std::nullopt;
  return store_.GetInt(key, 0);
}

std::vector<std::pair<std::string, int32_t>> DesktopLeaderboards::Scores() const {
  std::vector<std::pair<std::string, int32_t>> out;
  const std::string prefix = kKeyPrefix;
  for (const auto& key : store_.KeysWithPrefix(prefix)) {
    // Relies on GetString returning the fallback for a key that holds no text; any other result
    // means a text value, which is no score.
    if (!store_.HasKey(key) || store_.GetString(key, "\x01") != "\x01") continue;  // not an integer
    out.emplace_back(key.substr(prefix.size()), store_.GetInt(key, 0));
  }
  // Plain string order, so "Leaderboard10" comes before "Leaderboard2".
  std::sort(out.begin(), out.end());
  return out;
}

// ---------------------------------------------------------------- gallery

std::string PicturesFolder() {
  if (const char* env = std::getenv("XDG_PICTURES_DIR"); env && env[0] == '/') return env;
  const std::string home = HomeFolder();
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  const std::string dirs = (cfg && cfg[0] == '/' ? std::string(cfg) : home + "/.config") + "/user-dirs.dirs";
  if (auto text = fs::ReadAllText(dirs)) {
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
      const std::string key = "XDG_PICTURES_DIR=\"";
      // The prefix test comes first, so back() is never called on an empty line.
      if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
      std::string v = line.substr(key.size(), line.size() - key.size() - 1);
      // "$HOME" is five characters: with home "/home/u", "$HOME/Bilder" becomes "/home/u/Bilder".
      if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
      // An entry naming the home folder itself is how user-dirs.dirs marks a folder as switched
      // off, so it is passed over.
      if (!v.empty() && v[0] == '/' && v != home && v != home + "/") return v;
    }
  }
  return home + "/Pictures";
}

std::string SavePictureAsJpeg(const std::string& folder, const Picture& picture, const std::string& file_name,
                              std::string* path) {
  std::string error;
  const std::vector<uint8_t> jpeg = PictureAsJpeg(picture, &error);
  if (jpeg.empty()) return error;
  if (!fs::CreateFolder(folder)) return "cannot create the folder " + folder;
  const std::string name = SanitizeFileName(file_name, ".jpg");
  // Cutting four characters relies on the sanitised name ending in ".jpg". If "photo.jpg" is
  // taken, the next tries are "photo (2).jpg" and "photo (3).jpg".
  const std::string stem = name.substr(0, name.size() - 4);
  std::string target = folder + "/" + name;
  for (int n = 2; fs::Exists(target); ++n) {
    if (n > 9999) return "too many pictures named " + name;
    target = folder + "/" + stem + " (" + std::to_string(n) + ").jpg";
  }
  if (!fs::WriteAllAtomic(target, jpeg)) return "cannot write " + target;
  // Set only after the write succeeded; on an error the caller's string stays as it was.
  if (path) *path = target;
  return {};
}

std::string PathLines(const std::string& path, const std::string& home, size_t width) {
  std::string p = path;
  // The slash after the home part must match, or home "/home/a" would also shorten "/home/ab/x".
  // The size test keeps that index inside the string.
  if (!home.empty() && home != "/" && p.size() > home.size() && p.compare(0, home.size(), home) == 0 &&
      p[home.size()] == '/')
    p = "~" + p.substr(home.size());
  std::string out, line;
  size_t at = 0;
  while (at < p.size()) {
    size_t slash = p.find('/', at);
    const size_t end = slash == std::string::npos ? p.size() : slash + 1;  // a folder keeps its slash
    const std::string piece = p.substr(at, end - at);
    // At width 26, "~/Pictures/Vellora/" fills 19 and "20270103.jpg" needs 12 more, so it starts a
    // new line. The empty-line test prevents a blank first line when a single piece is too long.
    // Widths are counted in bytes.
    if (!line.empty() && line.size() + piece.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += piece;
    at = end;
  }
  return out + line;
}

std::string DesktopGallerySaver::Where() const {
  return last_path_.empty() ? "" : "It is in\n" + PathLines(last_path_, HomeFolder());
}

DesktopGallerySaver::DesktopGallerySaver(std::string folder, Log* log)
    : folder_(folder.empty() ? PicturesFolder() + "/Vellora" : std::move(folder)), log_(log) {}

void DesktopGallerySaver::Save(const Picture& picture, const std::string& file_name, DoneFn done) {
  std::string path;
  const std::string error = SavePictureAsJpeg(folder_, picture, file_name, &path);
  if (error.empty()) {
    // Stored before done runs, so the handler can already call Where. A failed save leaves the
    // earlier path in place.
    last_path_ = path;
    Report(log_, false, "gallery: saved " + path);
  } else {
    Report(log_, true, "gallery: " + error);
  }
  Finish(done, error);
}

// ------------------------------------------------------------------ share

DesktopSharer::DesktopSharer(std::string share_folder, Clipboard& clipboard, Launcher& launcher, Log* log)
    : folder_(std::move(share_folder)), clipboard_(clipboard), launcher_(launcher), log_(log) {}

void DesktopSharer::Share(const Picture& picture, const std::string& file_name, const std::string& message,
                         DoneFn done) {
  std::string path;
  const std::string error = SavePictureAsJpeg(folder_, picture, file_name.empty() ? "Vellora" : file_name, &path);
  if (!error.empty()) {
    Report(log_, true, "share: " + error);
    Finish(done, error);
    return;
  }
  last_path_ = path;
  // An empty message leaves the clipboard untouched and does not stop the share.
  if (!message.empty() && !clipboard_.SetText(message)) {
    Report(log_, true, "share: cannot copy the message to the clipboard");
    Finish(done, "cannot copy the message to the clipboard");
    return;
  }
  // The picture and the message are ready to paste; a missing file manager
  // only costs the convenience of the open folder.
  folder_opened_ = launcher_.Launch({"xdg-open", folder_});
  if (!folder_opened_) Report(log_, true, "share: cannot open " + folder_);
  Report(log_, false, "share: picture saved to " + path + ", message on the clipboard");
  Finish(done, "");
}

std::string DesktopSharer::Where() const {
  if (last_path_.empty()) return "";
  return "The photo is in\n" + PathLines(last_path_, HomeFolder()) + "\n" +
         (folder_opened_ ? "(its folder is open) " : "") +
         "and the message is on the clipboard: paste both into the app you share with.";
}

// ------------------------------------------------------------------ links

bool DesktopLinks::OpenExternal(const std::string& url) {
  // Checked before launching because xdg-open also opens local files and other kinds of address.
  if (!IsOpenableLink(url)) {
    std::string shown;
    for (unsigned char c : url.substr(0, 200)) shown.push_back(c < 0x20 || c >= 0x7f ? '?' : static_cast<char>(c));
    Report(log_, true, "links: refused to open '" + shown + "': only http and https links open");
    return false;
  }
  if (!launcher_.Launch({"xdg-open", url})) {
    Report(log_, true, "links: cannot start the system browser");
    return false;
  }
  return true;
}

// -------------------------------------------------------------- clipboard

bool SdlClipboard::SetText(const std::string& text) {
  // SDL's clipboard belongs to its video subsystem, hence the check; 0 is SDL's value for success.
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_SetClipboardText(text.c_str()) == 0) return true;
  memory_ = text;
  return true;
}

std::string SdlClipboard::GetText() const {
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    if (char* t = SDL_GetClipboardText()) {
      // SDL hands over a buffer the caller must free, so the text is copied out first.
      std::string s = t;
      SDL_free(t);
      return s;
    }
  }
  return memory_;
}

}  // namespace ve
