// Static helpers every scene shares: saved values, the day stamp, the cache
// folder, packaged songs, scene navigation, links, the development log,
// star rating and advert pacing. They act on the running engine.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "content/games.h"  // the games' table: stars and saved bests follow its rows

namespace ve {
class AudioClip;
class ClipPrefetch;
class Engine;
}

namespace vellora {

struct GameSettings;

struct MyUtils {
  static inline const std::string _BestStarKey = "BestStarOfTheGame";
  static inline int _ChanceToShowAd = 0;  // reset per run by the app
  static constexpr int _AdShowSteps = 3;

  // Saved values. Reads of an absent key give the default and write nothing.
  static int GetSaveInt(const std::string& theKey, int defValue);
  static void UpdateSaveInt(const std::string& theKey, int theVal);  // committed before it returns
  static std::string GetSaveString(const std::string& theKey, const std::string& defValue);
  static void UpdateSaveString(const std::string& theKey, const std::string& theVal);  // committed before it returns
  static bool GetBool(const std::string& name);
  static bool GetBool(const std::string& name, bool defaultValue);
  static bool SetBool(const std::string& name, bool value);  // not flushed

  // "yyyyMMdd" of the device's local date.
  static std::string CheckDate();
  // The private data folder followed by "/SavedCache/"; not created here.
  static std::string NameOfCacheFolder();
  // Packaged clip "Song/m<id>", or none.
  static std::shared_ptr<ve::AudioClip> ASongFromResource(int theID);
  // "Song/m<id>" written into buf; empty for a number outside the table.
  static std::string_view SongPath(int theID, char (&buf)[16]);

  static void toAScene(const std::string& scn);
  static void toHome();
  static void replayScene();

  static void toURL(const std::string& theURL);
  static void toFacebook();

  static void _DebugOnEditor(const std::string& notes);

  // Stars and advert pacing.
  static int CalculateBestStar(int gID, int theScore);
  static int GetBestStarOfAGame(int gID);
  static void SaveBestStar(int gID, int theVal);
  static bool ShoudShowTheAd();

  static ve::Engine& engine();
  static const GameSettings& settings();
};

// Songs whose clips come to the device when first wanted (the browser build
// fetches them one by one): a prefetch asks for a clip that is not there yet
// and waits for it instead of finding it missing. With no fetcher set (the
// desktop) every packaged clip is taken as there.
struct SongsOnDemand {
  // Asked, on the game thread, for a song whose clip is not on the device;
  // answers later through Arrived. Nothing may be allocated in it.
  using Fetch = void (*)(int song);
  static constexpr int kMaxSongs = 512;
  // Sets the fetcher and takes the clips already on the device as there (at
  // start, before any scene).
  static void Set(Fetch fetch);
  // The clip of `song` is in place (or can never come: `ok` false, and it
  // counts as missing); waiting prefetches look for it again.
  static void Arrived(int song, bool ok);
  // Whether the clip is on the device; asks for it when not.
  static bool Have(int song);
};

// The packaged songs' clips opened ahead on the clip worker, by song number,
// so a question's frame starts its clip without reading or decoding. Made
// at scene load (Open); Want, Ready, Take and Release allocate nothing.
class SongPrefetch {
 public:
  SongPrefetch();
  ~SongPrefetch();
  // Slots for the clips wanted at once; again gives up what was wanted.
  void Open(int slots);
  bool Want(int song);
  bool Wanted(int song) const;
  // Opened, or known missing: Take answers at once.
  bool Ready(int song) const;
  // The clip, or nullptr when it is missing or not ready.
  std::shared_ptr<ve::AudioClip> Take(int song);
  // The clip is let go on the worker, its samples freed off the frame.
  void Release(std::shared_ptr<ve::AudioClip>&& clip);
  void Clear();
  // The clip while it waits, not taken (tests).
  std::shared_ptr<ve::AudioClip> Peek(int song) const;

 private:
  friend struct SongsOnDemand;
  std::unique_ptr<ve::ClipPrefetch> p_;
  const void* res_ = nullptr;  // the resources p_ reads (another set opens anew)
  int slots_ = 0;
  // Songs wanted whose clips were not there (SongsOnDemand), and how far
  // each is: 0 on its way, 1 arrived, 2 looked for again since.
  static constexpr int kMaxWaiting = 8;
  mutable int waiting_[kMaxWaiting] = {};
  mutable unsigned char stage_[kMaxWaiting] = {};
  mutable int waiting_count_ = 0;
  int WaitingAt(int song) const;
  void DropWaiting(int at) const;
  // Every open prefetch, so an arriving clip reaches the ones waiting for it.
  SongPrefetch* prev_ = nullptr;
  SongPrefetch* next_ = nullptr;
  bool linked_ = false;
};

}  // namespace vellora
