/*
 * Keeps the sound settings in one working copy, cur_, and carries each edit from a slider or the
 * mute button to the store, the audio buses and the labels. Open fills that copy and the sliders
 * from the store. Edits then pass through Changed, which leaves the flush to Commit while a slider
 * is held. The on/off choices are kept outside cur_ and are read from and written to the store
 * directly. A confirmed progress reset removes keys from the store, flushes, closes the panel and
 * goes back to the hub.
 */
#include "hub/settings_panel.h"

#include <algorithm>
#include <vector>

#include "core/my_utils.h"
#include "core/saved_keys.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/store/store.h"
#include "engine/ui/alerts.h"
#include "engine/ui/graphics.h"
#include "engine/ui/widgets.h"
#include "hub/home_control.h"

namespace vellora {

// Out-of-range numbers are pulled to the nearest limit, so a stored volume of 140 loads as 100 and
// an offset of -900 as -300. Any nonzero mute value counts as muted.
SoundSettings SoundSettings::Load(const ve::Store& store) {
  SoundSettings s;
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

// Dividing by 100.0f keeps the fraction: 45 becomes 0.45, where integer division would silence
// everything below 100. The beat offset has no part here.
void SoundSettings::Apply(ve::Audio& audio, bool forced_mute) const {
  audio.SetBusVolume(ve::AudioBus::Music, music / 100.0f);
  audio.SetBusVolume(ve::AudioBus::Effects, effects / 100.0f);
  audio.SetMuted(muted || forced_mute);
}

void ApplySavedSoundSettings(const ve::Store& store, ve::Audio& audio, bool forced_mute) {
  SoundSettings::Load(store).Apply(audio, forced_mute);
}

const std::vector<std::string>& SettingsPanel::ProgressPrefixes() {
  // Built on the first call and kept for the run, so the returned reference stays valid.
  static const std::vector<std::string> k = [] {
    std::vector<std::string> v;
    for (const SavedKey& s : SavedKeys())
      if (s.progress) v.emplace_back(s.key);
    return v;
  }();
  return k;
}

std::string SettingsPanel::ChoiceText(const PlayerChoice& c, bool on) {
  return std::string(c.label) + (on ? ": On" : ": Off");
}

bool SettingsPanel::IsOpen() const { return myPanel && myPanel->activeSelf(); }

void SettingsPanel::Open() {
  if (auto* store = engine().Get<ve::Store>()) cur_ = SoundSettings::Load(*store);
  // Setting a slider can call its handler. Without this guard a saved offset of 14 would be
  // rounded to 10 and saved just by opening the panel.
  syncing_ = true;
  if (musicSlider) musicSlider->SetValue(static_cast<float>(cur_.music));
  if (effectsSlider) effectsSlider->SetValue(static_cast<float>(cur_.effects));
  if (offsetSlider) offsetSlider->SetValue(static_cast<float>(cur_.beatOffsetMs));
  syncing_ = false;
  ShowValues();
  if (myPanel) myPanel->SetActive(true);
}

void SettingsPanel::Close() {
  Commit();
  if (myPanel) myPanel->SetActive(false);
}

void SettingsPanel::OnMusic(float v) {
  if (syncing_) return;
  // Adding a half before the cast rounds to the nearest percent: 72.6 becomes 73.1, then 73.
  cur_.music = std::clamp(static_cast<int>(v + 0.5f), 0, 100);
  Changed();
}

void SettingsPanel::OnEffects(float v) {
  if (syncing_) return;
  cur_.effects = std::clamp(static_cast<int>(v + 0.5f), 0, 100);
  Changed();
}

// Half a step is added away from zero because the cast and the division both cut towards zero: 47
// gives 52, then 50, and -47 gives -52, then -50. Adding 5 on both sides would turn -47 into -40.
void SettingsPanel::OnOffset(float v) {
  if (syncing_) return;
  // Steps of 10 ms: finer than a frame, coarse enough to set by finger.
  const int ms = static_cast<int>(v >= 0 ? v + 5 : v - 5) / 10 * 10;
  cur_.beatOffsetMs = std::clamp(ms, -SoundSettings::kMaxOffsetMs, SoundSettings::kMaxOffsetMs);
  Changed();
}

void SettingsPanel::ClickChoice(Choice c) {
  auto* store = engine().Get<ve::Store>();
  if (!store) return;
  SetChoice(*store, c, !ChoiceOn(store, c));
  // A click is a single change, so it is flushed here without going through unsaved_.
  store->Flush();
  ShowValues();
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

// The flag lets release, close and destroy all call this, with no flush when nothing has changed
// since the last one.
void SettingsPanel::Commit() {
  if (!unsaved_) return;
  unsaved_ = false;
  if (auto* store = engine().Get<ve::Store>()) store->Flush();
}

void SettingsPanel::Changed() {
  if (auto* store = engine().Get<ve::Store>()) {
    // Must come before Commit below, which flushes what the store holds at that moment.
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
  // Only positive offsets need a sign added: 50 shows as "+50 ms", -50 brings its own minus, and
  // zero stays "0 ms".
  if (offsetValue)
    offsetValue->SetText((cur_.beatOffsetMs > 0 ? "+" : "") + std::to_string(cur_.beatOffsetMs) + " ms");
  if (muteLabel) muteLabel->SetText(cur_.muted ? "Sound: off" : "Sound: on");
  const ve::Store* store = engine().Get<ve::Store>();
  // Label i belongs to choice i, so an empty slot is skipped without shifting the rest, and the
  // shorter list ends the loop.
  for (size_t i = 0; i < choiceLabels.size() && i < PlayerChoices().size(); ++i) {
    if (!choiceLabels[i]) continue;
    const bool on = ChoiceOn(store, PlayerChoices()[i].id);
    choiceLabels[i]->SetText(ChoiceText(PlayerChoices()[i], on));
    // The button's colour says on or off at a glance.
    if (ve::GameObject* b = choiceLabels[i]->gameObject().parent())
      if (auto* img = b->GetComponent<ve::Image>()) img->color = on ? choiceOnColor : choiceOffColor;
  }
}

void SettingsPanel::ClickReset() {
  auto* alerts = engine().Get<ve::Alerts>();
  if (!alerts) return;
  alerts->Show("Reset progress?",
               "Best scores, stars, the entrance quiz and every game's progress are deleted. Flowers and settings stay.",
               {"Reset", "Cancel"},
               [this](int b) {
                 // The index follows the button list above: 0 is "Reset". Reordering the labels
                 // means changing this test too.
                 if (b == 0) ResetProgress();
               },
               0);
}

void SettingsPanel::ResetProgress() {
  auto* store = engine().Get<ve::Store>();
  if (!store) return;
  // Gone, not zeroed: the games then show what a new player sees (no best
  // line rather than "BEST SCORE: 0").
  for (const SavedKey& k : SavedKeys()) {
    if (!k.progress) continue;
    if (!k.perIndex) {
      store->Remove(k.key);
      continue;
    }
    // Entries are compared by address, so k has to stay a reference into the table; a copy would
    // match nothing and leave these keys in place.
    for (const std::string& key : store->KeysWithPrefix(k.key))
      if (FindSavedKey(key) == &k) store->Remove(key);  // not another entry whose word starts the same
  }
  // The removals are flushed before the hub is loaded again.
  store->Flush();
  Close();
  // The hub starts again from the saved values: locked, no stars.
  MyUtils::toHome();
}

}  // namespace vellora
