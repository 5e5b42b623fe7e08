/*
 * Keeps a quiz score in which a streak of right answers adds a growing bonus; each answer updates
 * the counters first, then the optional labels and sound.
 */
#include "widgets/score_combo.h"

#include <cmath>
#include <string>

#include "engine/audio/audio.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphics.h"

namespace vellora {

namespace {
int Half(int b) { return static_cast<int>(std::floor(static_cast<float>(b) * 0.5f)); }
}  // namespace

void ScoreCombo::resetStats() {
  theScore = 0;
  correctInARow = 0;
  if (txtCombo) txtCombo->SetText("");
  if (txtScore) txtScore->SetText("score: 0");
}

void ScoreCombo::onAnswer(bool right) {
  if (!right) {
    correctInARow = 0;
    if (txtCombo) txtCombo->SetText("");
    if (andHaveSound) PlaySound(1);
    return;
  }
  // Rebuilt for each right answer; a wrong one leaves the last bonus standing.
  pointBonus = 0;
  const int n = ++correctInARow;
  const int b = pointBase;
  if (n >= 3) {
    pointBonus = Half(b);
    if (txtCombo) txtCombo->SetText("combo " + std::to_string(n));
  }
  // The steps add up: with a base of 10, the tenth right answer in a row earns 5 + 5 + 10 + 15 =
  // 35 on top of 10. With a base of 1 both halves round down to 0, so the bonus begins at 8.
  if (n >= 5) pointBonus += Half(b);
  if (n >= 8) pointBonus += b;
  if (n >= 10) pointBonus += static_cast<int>(std::floor(static_cast<float>(b) * 1.5f));
  if (n >= 13) pointBonus += 2 * b;
  theScore += b + pointBonus;
  if (txtScore) txtScore->SetText("score: " + std::to_string(theScore));
  if (andHaveSound) PlaySound(0);
}

void ScoreCombo::PlaySound(size_t i) {
  auto* src = gameObject().GetComponent<ve::AudioSource>();
  if (!src || i >= sounds.size() || !sounds[i]) return;
  src->SetClip(sounds[i]);
  src->Play();
}

}  // namespace vellora
