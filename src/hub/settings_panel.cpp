/*
 * Keeps the sound settings and the panel that edits them. Open loads the stored values into cur_
 * and the sliders; each slider move or mute click changes cur_ and goes through Changed, which
 * stores it, applies it to the audio and redraws the labels. The flush is separate: Commit runs it
 * once no slider is held, on release or on Close. The panel can also reset the game progress and
 * return to the hub.
 */
#include "hub/settings_panel.h"

#include <algorithm>
#include <vector>

#include "core/my_utils.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/store/store.h"
#include "engine/ui/alerts.h"
#include "engine/ui/graphics.h"
#include "engine/ui/widgets.h"
#include "hub/home_control.h"

namespace vellora {

SoundSettings SoundSettings::Load(const ve::Store& store) {
  SoundSettings s;
  // A missing key gives full volume, and a stored value out of range is pulled back, so Apply gets
  // 0 to 100.
  s.music = std::clamp(store.GetInt(kMusicKey, 100), 0, 100);
  s.effects = std::clamp(store.GetInt(kEffectsKey, 100), 0, 100);
  s.muted = store.GetInt(kMutedKey, 0) != 0;
  s.beatOffsetMs = std::clamp(store.GetInt(kBeatOffsetKey, 0), -kMaxOffsetMs, kMaxOffsetMs);
  return s;
}

void SoundSettings::Save(ve::Store& store) const {
  store.SetInt(kMusicKey, music);
  store.SetInt(kEffectsKey, effects);
  store.SetInt(kMutedKey, muted ? 1 : 0);
  store.SetInt(kBeatOffsetKey, beatOffsetMs);
}

// Volumes go from percent to a 0 to 1 factor, so 50 becomes 0.5. forced_mute silences this run
// without touching the stored muted choice.
void SoundSettings::Apply(ve::Audio& audio, bool forced_mute) const {
  audio.SetBusVolume(ve::AudioBus::Music, music / 100.0f);
  audio.SetBusVolume(ve::AudioBus::Effects, effects / 100.0f);
  audio.SetMuted(muted || forced_mute);
}

void ApplySavedSoundSettings(const ve::Store& store, ve::Audio& audio, bool forced_mute) {
  SoundSettings::Load(store).Apply(audio, forced_mute);
}

// These are matched as prefixes by ResetProgress, so a new key that begins with one of them is
// wiped too, and progress saved under another name survives a reset.
const std::vector<std::string>& SettingsPanel::ProgressPrefixes() {
  static const std::vector<std::string> k = {"Leaderboard",   "BestStarOfTheGame", "GameIsUnlocked",
                                             "UnlockGameProgress", "EyesNoseLipsProgress", "FeelBeatClassic",
                                             "GamesPlayed",   "RecentScores",      "OpenCount"};
  return k;
}

bool SettingsPanel::IsOpen() const { return myPanel && myPanel->activeSelf(); }

void SettingsPanel::Open() {
  if (auto* store = engine().Get<ve::Store>()) cur_ = SoundSettings::Load(*store);
  // While this is set the slider handlers return at once, so filling in the sliders does not save
  // the values back or overwrite cur_ halfway through.
  syncing_ = true;
  if (musicSlider) musicSlider->SetValue(static_cast<float>(cur_.music));
  if (effectsSlider) effectsSlider->SetValue(static_cast<float>(cur_.effects));
  if (offsetSlider) offsetSlider->SetValue(static_cast<float>(cur_.beatOffsetMs));
  syncing_ = false;
  ShowValues();
  if (myPanel) myPanel->SetActive(true);
}

void SettingsPanel::Close() {
  // Writes out a change still pending if the panel closes in the middle of a drag.
  Commit();
  if (myPanel) myPanel->SetActive(false);
}

void SettingsPanel::OnMusic(float v) {
  if (syncing_) return;
  // Adding 0.5 before the cast rounds to the nearest whole percent: 49.6 becomes 50, not 49.
  cur_.music = std::clamp(static_cast<int>(v + 0.5f), 0, 100);
  Changed();
}

void SettingsPanel::OnEffects(float v) {
  if (syncing_) return;
  cur_.effects = std::clamp(static_cast<int>(v + 0.5f), 0, 100);
  Changed();
}

// Rounds to the nearest ten away from or towards zero alike on both sides. The cast and the
// division truncate towards zero, so half a step is added with the sign of v: 14 gives 19 and then
// 10, 15 gives 20, -15 gives -20.
void SettingsPanel::OnOffset(float v) {
  if (syncing_) return;
  // Steps of 10 ms: finer than a frame, coarse enough to set by finger.
  const int ms = static_cast<int>(v >= 0 ? v + 5 : v - 5) / 10 * 10;
  cur_.beatOffsetMs = std::clamp(ms, -SoundSettings::kMaxOffsetMs, SoundSettings::kMaxOffsetMs);
  Changed();
}

void SettingsPanel::ClickMute() {
  cur_.muted = !cur_.muted;
  Changed();
}

bool SettingsPanel::SliderHeld() const {
  for (const ve::Slider* s : {musicSlider, effectsSlider, offsetSlider})
    if (s && s->held()) return true;
  return false;
}

void SettingsPanel::OnSliderReleased() { Commit(); }

void SettingsPanel::Commit() {
  // Without a pending change there is nothing to flush, so a release followed by Close writes
  // once.
  if (!unsaved_) return;
  unsaved_ = false;
  if (auto* store = engine().Get<ve::Store>()) store->Flush();
}

void SettingsPanel::Changed() {
  if (auto* store = engine().Get<ve::Store>()) {
    cur_.Save(*store);
    unsaved_ = true;
  }
  // A drag reports every step; the disk write waits for the release.
  if (!SliderHeld()) Commit();
  // A --mute start has no audio device, so it stays silent whatever is chosen here.
  if (auto* audio = engine().Get<ve::Audio>()) cur_.Apply(*audio);
  ShowValues();
}

void SettingsPanel::ShowValues() {
  if (musicValue) musicValue->SetText(std::to_string(cur_.music) + "%");
  if (effectsValue) effectsValue->SetText(std::to_string(cur_.effects) + "%");
  if (offsetValue)
    offsetValue->SetText((cur_.beatOffsetMs > 0 ? "+" : "") + std::to_string(cur_.beatOffsetMs) + " ms");
  if (muteLabel) muteLabel->SetText(cur_.muted ? "Sound: off" : "Sound: on");
}

void SettingsPanel::ClickReset() {
  auto* alerts = engine().Get<ve::Alerts>();
  if (!alerts) return;
  alerts->Show("Reset progress?",
               "Best scores, stars, the entrance quiz and every game's progress are deleted. Flowers and settings stay.",
               {"Reset", "Cancel"}, [this](int b) {
                 // The index follows the button list above: 0 is "Reset", and any other answer
                 // leaves the progress alone.
                 if (b == 0) ResetProgress();
               });
}

void SettingsPanel::ResetProgress() {
  auto* store = engine().Get<ve::Store>();
  if (!store) return;
  // The store keeps keys for good: each one goes back to its default.
  for (const std::string& prefix : ProgressPrefixes())
    for (const std::string& key : store->KeysWithPrefix(prefix)) {
      // The odd default tells the types apart: getting it back means the key holds no string, so
      // it is reset as a number.
      if (store->GetString(key, "\x01") != "\x01") store->SetString(key, "");
      else store->SetInt(key, 0);
    }
  // Needed here because these writes do not set unsaved_, so the Commit inside Close would not
  // flush them by itself.
  store->Flush();
  Close();
  // The hub starts again from the saved values: locked, no stars.
  MyUtils::toHome();
}

}  // namespace vellora
