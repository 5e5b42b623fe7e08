// The short, quiet click every button makes when tapped: one persistent
// object holds the clip (loaded once, before play) and plays it on the
// effects bus. Play fields are not buttons, so their taps stay silent.
#pragma once
#include <memory>

#include "engine/scene/component.h"
#include "engine/ui/widgets.h"

namespace ve {
class AudioClip;
class AudioSource;
class Engine;
}  // namespace ve

namespace vellora {

class ButtonClick : public ve::Component, public ve::ButtonSound {
 public:
  float volume = 0.3f;

  void Awake() override;
  void OnDestroy() override;
  void OnButtonTap() override;
  const std::shared_ptr<ve::AudioClip>& clip() const { return clip_; }

 private:
  std::shared_ptr<ve::AudioClip> clip_;
  ve::AudioSource* src_ = nullptr;
};

// Makes the object and registers it; a missing clip leaves buttons silent.
void InstallButtonClick(ve::Engine& e);

}  // namespace vellora
