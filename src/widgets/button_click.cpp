/*
 * Registers one component as the engine's ButtonSound, so a tap reaches OnButtonTap and plays the
 * clip found in Awake.
 */
#include "widgets/button_click.h"

#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "widgets/music_loop.h"

namespace vellora {

void ButtonClick::Awake() {
  clip_ = FirstClip(engine(), {"Sfx/click"});
  src_ = &gameObject().AddComponent<ve::AudioSource>();
  src_->SetBus(ve::AudioBus::Effects);
  engine().Set<ve::ButtonSound>(this);
}

void ButtonClick::OnDestroy() {
  // Clears the slot only while it still points here, so a sound registered later is kept.
  if (engine().Get<ve::ButtonSound>() == this) engine().Set<ve::ButtonSound>(nullptr);
}

void ButtonClick::OnButtonTap() {
  if (clip_ && src_) src_->PlayOneShot(clip_, volume);
}

void InstallButtonClick(ve::Engine& e) {
  ve::GameObject& o = e.CreateObject("ButtonClick");
  e.DontDestroyOnLoad(o);
  o.AddComponent<ButtonClick>();
}

}  // namespace vellora
