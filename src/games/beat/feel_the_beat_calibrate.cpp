// Feel The Beat's offset calibration: a click track of its own, taps timed
// against what the output plays, the median as the suggestion.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/ui/graphics.h"
#include "engine/ui/widgets.h"
#include "games/beat/feel_the_beat.h"
#include "games/round_control.h"

namespace vellora {

namespace {
// A short bright tick: a decaying 1.6 kHz burst, 30 ms long.
std::shared_ptr<ve::AudioClip> MakeClickTrack() {
  constexpr int kRate = 48000;
  // The last click is at 1.0 + 25 * 0.6 = 16 s, so the clip runs 17 s, or 816,000 samples. The
  // tail lets Update act half a second after the last click while the clip still has silence left.
  const double len = FTBCalibrate::ClickTime(FTBCalibrate::kClicks - 1) + 1.0;
  std::vector<float> pcm(static_cast<size_t>(len * kRate), 0.0f);
  for (int c = 0; c < FTBCalibrate::kClicks; ++c) {
    const size_t at = static_cast<size_t>(std::lround(FTBCalibrate::ClickTime(c) * kRate));
    const float amp = c % 4 == 0 ? 0.8f : 0.55f;  // the bar's first click a little louder
    // 1440 samples a click. The level falls by e every 288 samples (6 ms), so it is under 1 % when
    // the loop cuts it off and the end makes no audible step.
    for (int i = 0; i < kRate * 3 / 100 && at + i < pcm.size(); ++i)
      pcm[at + i] = amp * std::exp(-i / (kRate * 0.006f)) * std::sin(2 * 3.14159265f * 1600 * i / kRate);
  }
  return ve::AudioClip::FromPcm(std::move(pcm), 1, kRate, "calibration clicks");
}
}  // namespace

// ---------------------------------------------------------- FTBPlaySettings

void FTBPlaySettings::Start() {
  // Loaded before the labels are first drawn, since they print the bound keys.
  FTBPlay::ReadBoundKeys();
  ShowLabels();
}

// Use the returned pointer, not `buf`: the named keys return a literal and leave `buf` untouched.
const char* FTBPlaySettings::KeyName(int32_t key, char (&buf)[8]) {
  namespace k = ve::key;
  const bool letter = key >= k::A && key <= k::Z;
  if (letter || (key >= k::Num0 && key <= k::Num9) || key == k::Semicolon || key == k::Comma || key == k::Period ||
      key == k::Slash) {
    // Letter codes are the lower-case characters, so 'd' becomes "D"; digits and punctuation are
    // their own character.
    buf[0] = static_cast<char>(letter ? key - 'a' + 'A' : key);
    buf[1] = 0;
    return buf;
  }
  if (key == ve::key::Space) return "SPACE";
  if (key == ve::key::LShift || key == ve::key::RShift) return "SHIFT";
  // The remainder keeps the text to "#-999" at the longest, 6 bytes with the terminator, so it
  // fits the 8.
  std::snprintf(buf, sizeof buf, "#%d", static_cast<int>(key % 1000));
  return buf;
}

void FTBPlaySettings::ShowLabels() {
  char line[64];
  if (_SpeedLabel) {
    std::snprintf(line, sizeof line, "Speed x%.1f", FTBPlay::SavedScroll() / 10.0);
    _SpeedLabel->SetText(line);
  }
  if (_KeysLabel) {
    if (lane_ >= 0) {
      std::snprintf(line, sizeof line, "Lane %d key?", lane_ + 1);
    } else {
      // One buffer a lane: the names may point into them, and all four must still be intact when
      // the line is printed.
      char a[8], b[8], c[8], d[8];
      std::snprintf(line, sizeof line, "Keys %s %s %s %s", KeyName(FTBPlay::BoundKey(0), a),
                    KeyName(FTBPlay::BoundKey(1), b), KeyName(FTBPlay::BoundKey(2), c), KeyName(FTBPlay::BoundKey(3), d));
    }
    _KeysLabel->SetText(line);
  }
}

void FTBPlaySettings::ClickSpeed() {
  const int now = FTBPlay::SavedScroll();
  const int n = static_cast<int>(std::size(FTBPlay::kScrollChoices));
  // Stands when the saved speed is not among the choices. Otherwise the step wraps: 10 gives 13,
  // and 20 gives 7.
  int next = FTBPlay::kScrollChoices[0];
  for (int i = 0; i < n; ++i)
    if (FTBPlay::kScrollChoices[i] == now) next = FTBPlay::kScrollChoices[(i + 1) % n];
  FTBPlay::SaveScroll(next);
  ShowLabels();
}

void FTBPlaySettings::ClickKeys() {
  // Pressed again while binding: the lanes not yet bound keep their keys.
  lane_ = lane_ >= 0 ? -1 : 0;
  ShowLabels();
}

void FTBPlaySettings::Update() {
  if (lane_ < 0) return;
  ve::Input* in = engine().Get<ve::Input>();
  if (!in) return;
  // Several presses in one frame bind successive lanes. The loop ends once lane 3 is bound, so a
  // further press in that frame changes nothing.
  for (int i = 0; i < in->KeyPressCount() && lane_ >= 0; ++i) {
    const int32_t key = in->GetKeyPress(i).key;
    // Escape is the way back, and the arrow keys always play their lanes:
    // none of them is bound.
    namespace k = ve::key;
    if (key == k::Escape || key == k::AcBack || key == k::Left || key == k::Right || key == k::Up || key == k::Down)
      continue;
    FTBPlay::BindKey(lane_, key);
    lane_ = lane_ + 1 < 4 ? lane_ + 1 : -1;
  }
  ShowLabels();
}

// ------------------------------------------------------------- FTBCalibrate

void FTBCalibrate::Awake() {
  src_ = gameObject().GetComponent<ve::AudioSource>();
  if (!src_) src_ = &gameObject().AddComponent<ve::AudioSource>();
  src_->SetBus(ve::AudioBus::Music);
  clicks_ = MakeClickTrack();
  // Room for 24 errors up front; TapAt adds only while there is room, so a tap never allocates
  // here.
  errors_.reserve(kWarmUp + kMeasured + 8);
}

void FTBCalibrate::Open() {
  FTBPlay::ReadBoundKeys();
  running_ = false;
  flashing_ = false;
  errors_.clear();
  suggestion_.reset();
  if (src_) src_->Stop();
  if (_Status) _Status->SetText("Tap the pad (or any lane key) on each click.");
  if (_Count) _Count->SetText("");
  Show(_UseButton, false);
  Show(_AgainButton, true);
  if (_AgainButton)
    if (auto* t = _AgainButton->GetComponentInChildren<ve::Text>(true)) t->SetText("Start");
  if (_OffsetSlider) {
    _OffsetSlider->minValue = static_cast<float>(-FTBPlay::kMaxOffsetMs);
    _OffsetSlider->maxValue = static_cast<float>(FTBPlay::kMaxOffsetMs);
    _OffsetSlider->wholeNumbers = true;
    _OffsetSlider->SetValue(static_cast<float>(FTBPlay::SavedOffsetMs()), false);
  }
  if (_PictureSlider) {
    _PictureSlider->minValue = static_cast<float>(-FTBPlay::kMaxOffsetMs);
    _PictureSlider->maxValue = static_cast<float>(FTBPlay::kMaxOffsetMs);
    _PictureSlider->wholeNumbers = true;
    _PictureSlider->SetValue(static_cast<float>(FTBPlay::SavedVisualOffsetMs()), false);
  }
  ShowFlashLabel();
  ShowOffset();
  Show(_Container, true);
}

void FTBCalibrate::ClickStart() {
  // A tap run and the flash share the source and the clock, so starting one ends the other.
  flashing_ = false;
  ShowFlashLabel();
  errors_.clear();
  suggestion_.reset();
  Show(_UseButton, false);
  Show(_AgainButton, false);
  if (_Status) _Status->SetText("Listen, then tap along...");
  if (_Count) _Count->SetText("0 / " + std::to_string(kWarmUp + kMeasured));
  if (!src_ || !clicks_) return;
  src_->SetClip(clicks_);
  src_->PlayAt(0);
  // Started together with the clip, both from 0, so song time 1.0 is the first click. Starting one
  // without the other would shift every measured error.
  clock_.Start(0, engine().time().hostTime());
  running_ = true;
}

void FTBCalibrate::ClickFlash() {
  running_ = false;
  flashing_ = !flashing_;
  ShowFlashLabel();
  if (!src_ || !clicks_) return;
  if (!flashing_) {
    src_->Stop();
    // Dimmed here because Update returns early once both modes are off, which would leave a lit
    // pulse lit.
    if (_Pulse) _Pulse->color.a = 0.2f;
    return;
  }
  if (_Status) _Status->SetText("Move the picture slider until the flash lands on the click.");
  src_->SetClip(clicks_);
  src_->PlayAt(0);
  clock_.Start(0, engine().time().hostTime());
}

void FTBCalibrate::ShowFlashLabel() {
  if (_FlashButton)
    if (auto* t = _FlashButton->GetComponentInChildren<ve::Text>(true)) t->SetText(flashing_ ? "Stop" : "Flash");
}

void FTBCalibrate::Update() {
  if (!running_ && !flashing_) return;
  // The clock takes in what the output reports as heard, so errors are measured against the sound
  // and not against the moment play was asked for.
  clock_.Update(engine().time().hostTime(), src_ ? src_->Heard() : std::nullopt);
  const double t = clock_.now();
  if (_Pulse) {
    // Lit for a moment on each click, so the beat is seen as well as heard;
    // drawn as the orbs are, with the shared and the picture's offsets.
    const double seen = t + (FTBPlay::SavedOffsetMs() + FTBPlay::SavedVisualOffsetMs()) / 1000.0;
    // Time since 20 ms before the latest click. With `seen` at 1.65 it is 0.67 mod 0.6 = 0.07:
    // dark in flash mode (lit for 60 ms), still lit in a tap run (120 ms). Before the first click
    // the max gives 0, which would count as lit, hence the separate test on `seen` below.
    const double since = std::fmod(std::max(0.0, seen - kFirstClick + 0.02), kPeriod);
    _Pulse->color.a = seen >= kFirstClick - 0.02 && since < (flashing_ ? 0.06 : 0.12) ? 0.9f : 0.2f;
  }
  if (flashing_) {
    // Round again from the top when the track ends.
    if (t > ClickTime(kClicks - 1) + 0.5 && src_ && clicks_) {
      // Clip and clock go back to 0 as a pair, or the flash would drift off the clicks on the
      // second round.
      src_->PlayAt(0);
      clock_.Start(0, engine().time().hostTime());
    }
    return;
  }
  if (ve::Input* in = engine().Get<ve::Input>())
    for (int i = 0; i < in->KeyPressCount(); ++i) {
      const ve::Input::KeyPress& p = in->GetKeyPress(i);
      // Each press carries its own host time, so the frame rate does not blur the error.
      if (FTBPlay::LaneOfKey(p.key) >= 0 || p.key == ve::key::Space) TapAt(p.time);
    }
  // `running_` is tested again because a tap in the loop above may already have finished the run.
  if (running_ && t > ClickTime(kClicks - 1) + 0.5) Finish();
}

void FTBCalibrate::TapAt(double host_time) {
  if (!running_) return;
  const double s = clock_.At(host_time);
  // A tap at 2.25 s gives 1.25 / 0.6 = 2.08, click 2 at 2.2 s, so the error is +50 ms, late. The
  // clamp ties taps before the first click or after the last to that click; the test below then
  // drops those over 300 ms away.
  const int nearest = std::clamp(static_cast<int>(std::lround((s - kFirstClick) / kPeriod)), 0, kClicks - 1);
  const double err = s - ClickTime(nearest);
  if (std::fabs(err) > kPeriod / 2) return;  // between clicks: not a try at one
  if (errors_.size() < errors_.capacity()) errors_.push_back(static_cast<float>(err * 1000));
  if (_Count) _Count->SetText(std::to_string(errors_.size()) + " / " + std::to_string(kWarmUp + kMeasured));
  if (errors_.size() >= kWarmUp + kMeasured) Finish();
}

// Reached from TapAt on the 16th counted tap, or from Update when the track runs out. With 26
// clicks the player can miss ten and still get a result.
void FTBCalibrate::Finish() {
  running_ = false;
  if (src_) src_->Stop();
  Show(_AgainButton, true);
  if (_AgainButton)
    if (auto* t = _AgainButton->GetComponentInChildren<ve::Text>(true)) t->SetText("Again");
  char line[160];
  if (errors_.size() < kWarmUp + kMeasured) {
    if (_Status) _Status->SetText("Not enough taps to tell. Try again.");
    return;
  }
  // The first 4 errors are left out, so exactly the 12 needed remain; an empty result here
  // therefore means the spread was too wide.
  const auto m = FTBPlay::MedianError(errors_, kWarmUp, kMeasured, kMaxSpreadMs);
  if (!m) {
    if (_Status) _Status->SetText("Those taps were too uneven to trust. Try again.");
    return;
  }
  // Taps late by m: the song time must run m behind the output.
  suggestion_ = std::clamp(-static_cast<int>(std::lround(*m)), -FTBPlay::kMaxOffsetMs, FTBPlay::kMaxOffsetMs);
  // A median of +42 reads "42 ms late" and suggests -42. Counted errors stay within 300 ms, so the
  // clamp to 400 does not cut a suggestion.
  std::snprintf(line, sizeof line, "Your taps land %.0f ms %s. Suggested offset: %+d ms", std::fabs(*m),
                *m >= 0 ? "late" : "early", *suggestion_);
  if (_Status) _Status->SetText(line);
  Show(_UseButton, true);
}

void FTBCalibrate::ClickUseSuggestion() {
  // This class gives its clock no saved offset, so the suggestion is the whole correction and
  // replaces the old input offset instead of adding to it. With -42 suggested and a shared offset
  // of -30, -12 is saved.
  if (!suggestion_) return;
  // Taps are judged with the shared offset and the input's: together they
  // make the suggestion.
  FTBPlay::SaveInputOffsetMs(*suggestion_ - FTBPlay::SavedOffsetMs());
  ShowOffset();
  Show(_UseButton, false);
  char line[96];
  std::snprintf(line, sizeof line, "Input offset saved: %+d ms. It applies to every song.",
                FTBPlay::SavedInputOffsetMs());
  if (_Status) _Status->SetText(line);
}

void FTBCalibrate::OnPictureSlider(float v) {
  FTBPlay::SaveVisualOffsetMs(static_cast<int>(std::lround(v)));
  ShowOffset();
}

void FTBCalibrate::OnSlider(float v) {
  // The input offset stays as saved, so moving the shared one after a calibration moves the
  // judgement by the same amount.
  FTBPlay::SaveOffsetMs(static_cast<int>(std::lround(v)));
  ShowOffset();
}

void FTBCalibrate::ShowOffset() {
  if (_OffsetValue) {
    char line[64];
    std::snprintf(line, sizeof line, "Offset %+d ms", FTBPlay::SavedOffsetMs());
    _OffsetValue->SetText(line);
  }
  if (_PictureValue) {
    char line[64];
    std::snprintf(line, sizeof line, "Picture %+d ms   Input %+d ms", FTBPlay::SavedVisualOffsetMs(),
                  FTBPlay::SavedInputOffsetMs());
    _PictureValue->SetText(line);
  }
}

void FTBCalibrate::ClickDone() {
  // Both modes end here, so Update goes idle. There is nothing left to save: the sliders store
  // each move as it comes.
  running_ = false;
  flashing_ = false;
  if (src_) src_->Stop();
  Show(_Container, false);
  if (lib) lib->ShowTheCollection();
}

}  // namespace vellora
