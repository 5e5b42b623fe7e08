/*
 * Keeps a music source in step with a yes/no callback and eases its volume. Update polls the
 * callback and acts only when the answer changes, with on_ and paused_ recording what was last
 * asked of the source. Without a clip Update does nothing, so SetClip may come later.
 */
#include "widgets/music_loop.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"

namespace vellora {

void MusicLoop::Awake() {
  src_ = gameObject().GetComponent<ve::AudioSource>();
  if (!src_) src_ = &gameObject().AddComponent<ve::AudioSource>();
  src_->SetBus(ve::AudioBus::Music);
  src_->SetLoop(true);
}

void MusicLoop::SetClip(std::shared_ptr<ve::AudioClip> clip) {
  // Awake reuses a source already on the object, so running it early and again later adds no
  // second one.
  if (!src_) Awake();
  src_->SetClip(std::move(clip));
  // With both flags cleared, the next wanted Update begins the new clip with Play, not UnPause.
  on_ = paused_ = false;
}

void MusicLoop::Update() {
  if (!src_ || !src_->clip()) return;
  const bool want = wanted && wanted();
  if (want && !on_) {
    if (paused_) src_->UnPause();
    else src_->Play();
    on_ = true;
    paused_ = false;
  } else if (!want && on_) {
    if (pauseWhenUnwanted) {
      src_->Pause();
      paused_ = true;
    } else {
      src_->Stop();
    }
    on_ = false;
  }
  // Quick to dip under an effect, slow to come back.
  const float target = duckUnder && duckUnder->isPlaying() ? duckTo : 1.0f;
  const float dt = std::clamp(engine().time().unscaledDeltaTime(), 0.0f, 0.1f);
  const float rate = target < level_ ? 14.0f : 3.0f;
  // Closes a share of the gap: from 1 towards 0.4 with dt 0.02 the share is 0.28, giving 0.832.
  // The cap at 1 prevents overshoot, as 0.1 * 14 would be 1.4.
  level_ += (target - level_) * std::min(1.0f, dt * rate);
  const float v = volume * level_;
  if (std::fabs(v - applied_) > 0.002f) {
    src_->SetVolume(v);
    applied_ = v;
  }
}

ve::AudioSource& SongSource(ve::AudioSource& src) {
  src.SetBus(ve::AudioBus::Music);
  src.SetOneShotBus(ve::AudioBus::Effects);
  src.SetVolume(kSongVolume);
  return src;
}

std::shared_ptr<ve::AudioClip> FirstClip(ve::Engine& e, std::initializer_list<const char*> paths) {
  auto* res = e.Get<ve::Resources>();
  if (!res) return nullptr;
  for (const char* p : paths)
    if (res->Find(p, ve::Resources::Kind::Clip)) return res->LoadClip(p);
  return nullptr;
}

MusicLoop& AddMusicLoop(ve::Engine& e, const std::string& path, std::function<bool()> wanted,
                        ve::AudioSource* duck_under, float volume) {
  ve::GameObject& o = e.CreateObject("Music");
  auto& m = o.AddComponent<MusicLoop>();
  m.wanted = std::move(wanted);
  m.duckUnder = duck_under;
  m.volume = volume;
  m.path = path;
  if (auto* res = e.Get<ve::Resources>()) {
    // Only when the file is there: a missing one is no error.
    if (res->Find(path, ve::Resources::Kind::Clip)) m.SetClip(res->LoadClip(path));
  }
  return m;
}

}  // namespace vellora
