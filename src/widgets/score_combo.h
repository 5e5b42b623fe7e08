// Score counter of the quiz games with a streak ("combo") bonus.
#pragma once
#include <memory>
#include <vector>

#include "engine/scene/component.h"

namespace ve {
class AudioClip;
class Text;
}  // namespace ve

namespace vellora {

class ScoreCombo : public ve::Component {
 public:
  int theScore = 0;
  int pointBase = 1;
  int pointBonus = 0;
  int correctInARow = 0;
  ve::Text* txtScore = nullptr;
  ve::Text* txtCombo = nullptr;
  bool andHaveSound = false;
  // [0] right answer, [1] wrong answer; played on this object's audio source.
  std::vector<std::shared_ptr<ve::AudioClip>> sounds;

  void Start() override { resetStats(); }
  void resetStats();
  void onAnswer(bool right);

 private:
  void PlaySound(size_t i);
};

}  // namespace vellora
