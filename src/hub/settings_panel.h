// The hub's settings: music and effects volume, mute, the rhythm game's
// offset, the player's choices of how the games play (PlayerChoices) and a
// progress reset behind a confirmation. Applied at once, written
// to disk once a slider is let go (one write per drag, not per step), and
// applied again at every start (ApplySavedSoundSettings).
#pragma once
#include <array>
#include <string>
#include <vector>

#include "core/game_settings.h"
#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace ve {
class Audio;
class GameObject;
class Slider;
class Store;
class Text;
}  // namespace ve

namespace vellora {

struct SoundSettings {
  static inline const std::string kMusicKey = "MusicVolume";      // int 0-100
  static inline const std::string kEffectsKey = "EffectsVolume";  // int 0-100
  static inline const std::string kMutedKey = "Muted";            // 0 / 1
  static inline const std::string kBeatOffsetKey = "BeatOffsetMs";  // int, added to the song time
  static constexpr int kMaxOffsetMs = 300;

  int music = 100;
  int effects = 100;
  bool muted = false;
  int beatOffsetMs = 0;

  // Saved values are bounded on the way in.
  static SoundSettings Load(const ve::Store& store);
  void Save(ve::Store& store) const;  // into the store's memory; the caller flushes
  // `forced_mute`: the --mute flag, which the saved setting cannot undo.
  void Apply(ve::Audio& audio, bool forced_mute = false) const;
};

// At start: the saved volumes and mute onto the audio buses.
void ApplySavedSoundSettings(const ve::Store& store, ve::Audio& audio, bool forced_mute);

class HomeControl;

class SettingsPanel : public ve::Component {
 public:
  // ---- scene-set ----
  HomeControl* hControl = nullptr;
  ve::GameObject* myPanel = nullptr;
  ve::Slider* musicSlider = nullptr;
  ve::Slider* effectsSlider = nullptr;
  ve::Slider* offsetSlider = nullptr;
  ve::Text* musicValue = nullptr;
  ve::Text* effectsValue = nullptr;
  ve::Text* offsetValue = nullptr;
  ve::Text* muteLabel = nullptr;
  // One toggle per player choice, in PlayerChoices() order.
  std::array<ve::Text*, 4> choiceLabels{};
  ve::Color choiceOnColor{1, 1, 1, 1}, choiceOffColor{1, 1, 1, 1};  // the toggle's button

  // What gets cleared by "reset progress" (the saved keys marked so):
  // scores, stars, leaderboard bests, records, the unlock and every game's
  // progress. Consent, flowers, lives, missions and settings stay.
  static const std::vector<std::string>& ProgressPrefixes();
  // The toggle's text: "<label>: On" or "<label>: Off".
  static std::string ChoiceText(const PlayerChoice& c, bool on);

  void Open();
  void Close();
  bool IsOpen() const;
  void ClickMute();
  void ClickChoice(Choice c);
  void ClickReset();
  void OnMusic(float v);
  void OnEffects(float v);
  void OnOffset(float v);
  // A slider was let go: what it changed goes to disk now.
  void OnSliderReleased();
  const SoundSettings& current() const { return cur_; }

  void OnDestroy() override { Commit(); }

 private:
  void Changed();
  void Commit();
  bool SliderHeld() const;
  void ShowValues();
  void ResetProgress();
  SoundSettings cur_;
  bool syncing_ = false;  // sliders set from the saved values report no change
  bool unsaved_ = false;  // changed in the store's memory, not yet flushed
};

}  // namespace vellora
