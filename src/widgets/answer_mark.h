// A badge at the right end of an answer button: a tick on the right answer,
// a cross on a wrong pick, so right and wrong read without colour.
// Built hidden with the button; shown and hidden during play without
// creating anything.
#pragma once
#include <cstdint>

namespace ve {
class Engine;
class GameObject;
}  // namespace ve

namespace vellora {

enum class AnswerMark { None, Right, Wrong };

inline constexpr const char* kRightGlyph = "\u2714";  // heavy check mark
inline constexpr const char* kWrongGlyph = "\u2716";  // heavy multiplication x

// `size` is the badge's diameter; `inset` its gap to the button's right edge.
ve::GameObject& AddAnswerMark(ve::Engine& e, ve::GameObject& button, float size = 54, float inset = 18);
// No-op on a button without a badge.
void ShowAnswerMark(ve::GameObject* button, AnswerMark m);
// The mark a button shows now (for tests and for the end panel).
AnswerMark ShownAnswerMark(const ve::GameObject* button);

// The answer shown after a miss (the player's choice) stays this long, or
// until a tap or a key; awaited in a sequence:
//   RevealHold hold(engine());
//   co_await hold;
// Input in the frame it starts (the tap that missed) does not end it.
struct RevealHold {
  static constexpr double kSeconds = 1.5;
  explicit RevealHold(ve::Engine& e, double seconds = kSeconds);
  bool IsDone() const;

  ve::Engine* engine;
  double until;
  uint64_t started_frame;
};

}  // namespace vellora
