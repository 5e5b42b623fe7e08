// Static helpers every scene shares: saved values, the day stamp, the cache
// folder, packaged songs, scene navigation, links, the development log,
// star rating and advert pacing. They act on the running engine.
#pragma once
#include <memory>
#include <string>

namespace ve {
class AudioClip;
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
  static void UpdateSaveInt(const std::string& theKey, int theVal);  // flushes
  static std::string GetSaveString(const std::string& theKey, const std::string& defValue);
  static void UpdateSaveString(const std::string& theKey, const std::string& theVal);  // flushes
  static bool GetBool(const std::string& name);
  static bool GetBool(const std::string& name, bool defaultValue);
  static bool SetBool(const std::string& name, bool value);  // not flushed

  // "yyyyMMdd" of the device's local date.
  static std::string CheckDate();
  // The private data folder followed by "/SavedCache/"; not created here.
  static std::string NameOfCacheFolder();
  // Packaged clip "Song/m<id>", or none.
  static std::shared_ptr<ve::AudioClip> ASongFromResource(int theID);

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

}  // namespace vellora
