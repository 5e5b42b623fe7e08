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
  std::unique_ptr<ve::ClipPrefetch> p_;
  const void* res_ = nullptr;  // the resources p_ reads (another set opens anew)
  int slots_ = 0;
};

}  // namespace vellora
