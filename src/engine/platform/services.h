// Mobile services the game needs of the platform: adverts, leaderboards, the
// device gallery, sharing, links and the clipboard. Each is an interface with
// a desktop implementation (desktop_services.h) and a recording double for
// tests (recording_services.h). Everything runs on the main thread.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace ve {

// A picture to save or share: pixels, the original encoded file, or both.
// When `encoded` already holds a JPEG it is written as is.
struct Picture {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> rgba;     // w * h * 4 bytes, rows top to bottom
  std::vector<uint8_t> encoded;  // original file bytes when known
  bool HasPixels() const { return w > 0 && h > 0 && rgba.size() == static_cast<size_t>(w) * h * 4; }
};

// Empty error means success.
using DoneFn = std::function<void(const std::string& error)>;

class Adverts {
 public:
  using RewardedFn = std::function<void(const std::string& network, const std::string& placement)>;
  using ClosedFn = std::function<void()>;
  virtual ~Adverts() = default;
  virtual void Init() {}
  virtual bool InterstitialReady() const = 0;
  // False (and nothing shown) when none is ready or an advert is on screen.
  virtual bool ShowInterstitial(const std::string& placement = "DefaultInterstitial") = 0;
  virtual bool RewardedReady() const = 0;
  virtual bool ShowRewarded(const std::string& placement = "DefaultRewardedVideo") = 0;
  virtual bool IsShowing() const = 0;
  // Fires once per rewarded video watched to the end; never for one closed early.
  void SetRewardedCompleted(RewardedFn fn) { on_rewarded_ = std::move(fn); }
  // Fires when an advert leaves the screen (the game resumes its sound).
  void SetClosed(ClosedFn fn) { on_closed_ = std::move(fn); }

 protected:
  void FireRewarded(const std::string& network, const std::string& placement) {
    if (on_rewarded_) on_rewarded_(network, placement);
  }
  void FireClosed() {
    if (on_closed_) on_closed_();
  }

 private:
  RewardedFn on_rewarded_;
  ClosedFn on_closed_;
};

class Leaderboards {
 public:
  virtual ~Leaderboards() = default;
  virtual void Init() = 0;
  virtual void ReportScore(const std::string& board, int32_t score) = 0;
  virtual void ShowBoard(const std::string& board) = 0;
  virtual void ShowAll() = 0;
};

class GallerySaver {
 public:
  virtual ~GallerySaver() = default;
  // Saves as JPEG under a sanitised version of file_name; done runs once.
  virtual void Save(const Picture& picture, const std::string& file_name, DoneFn done) = 0;
  // Where the last picture went, in words for the player ("" when the
  // platform's own gallery needs no telling).
  virtual std::string Where() const { return ""; }
};

class Sharer {
 public:
  virtual ~Sharer() = default;
  // file_name names the shared picture (sanitised; empty: a default name).
  virtual void Share(const Picture& picture, const std::string& file_name, const std::string& message,
                     DoneFn done) = 0;
  // Where the last shared picture and message went, in words for the player
  // ("" when the platform's share sheet took them).
  virtual std::string Where() const { return ""; }
};

// Whose app store a link to another of our games opens.
enum class AppStore : uint8_t { Apple, Google };

class Links {
 public:
  virtual ~Links() = default;
  // Only http and https links open; anything else is refused with false.
  virtual bool OpenInApp(const std::string& url) = 0;
  virtual bool OpenExternal(const std::string& url) = 0;
  // True where OpenInApp shows the page inside the game (a phone's web
  // view); false where it hands the page to the system browser.
  virtual bool HasInAppBrowser() const { return false; }
  // The store of this device; the desktop and the browser link to the
  // Apple store's pages.
  virtual AppStore DeviceStore() const { return AppStore::Apple; }
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual bool SetText(const std::string& text) = 0;
  virtual std::string GetText() const = 0;
};

struct Services {
  Adverts* adverts = nullptr;
  Leaderboards* leaderboards = nullptr;
  GallerySaver* gallery = nullptr;
  Sharer* sharer = nullptr;
  Links* links = nullptr;
  Clipboard* clipboard = nullptr;
};

// ---- helpers shared by the implementations ----

// True for an absolute http or https URL (scheme in any case) with a host and
// no whitespace, control or non-ASCII bytes.
bool IsOpenableLink(const std::string& url);

// A safe file name: no folders, no "..", no control bytes, no leading dot;
// an image extension is replaced by `ext`. Never empty.
std::string SanitizeFileName(const std::string& name, const std::string& ext = ".jpg");

bool IsJpeg(const std::vector<uint8_t>& bytes);

// The largest picture taken from outside: what a phone's textures allow and
// its memory holds decoded (64 MB of RGBA).
struct PictureBudget {
  int max_side = 4096;
  int64_t max_pixels = int64_t{4096} * 4096;
  // The largest box the picture is shown in (0: its own size). A larger
  // picture is decoded smaller, never below what fits this box: JPEG in
  // eighths, PNG in whole steps of rows and columns.
  int shown_w = 0;
  int shown_h = 0;
  // The game's own packaged file: a plain 8-bit PNG is inflated whole
  // without checking each chunk's CRC (the stream's checksum still is).
  bool packaged = false;
};
// Width and height from a PNG or JPEG header, nothing decoded. False for
// anything else.
bool ReadPictureSize(std::span<const uint8_t> bytes, int* w, int* h);
// PNG or JPEG bytes into out.rgba (out.encoded is left alone). The header is
// read first: a picture over the budget is refused before any pixel is
// decoded, and one larger than budget.shown_w x shown_h is decoded at a
// smaller size (out.w, out.h say which). A progressive JPEG whose
// coefficients or scans would take more memory or time than a picture's
// share is refused. Safe to call off the main thread.
bool DecodePicture(std::span<const uint8_t> bytes, Picture& out, std::string* error,
                   const PictureBudget& budget = {});
// The picture as JPEG bytes: the original when it is a JPEG, else the pixels
// encoded. Empty with *error set when neither is usable.
std::vector<uint8_t> PictureAsJpeg(const Picture& picture, std::string* error, int quality = 92);

}  // namespace ve
