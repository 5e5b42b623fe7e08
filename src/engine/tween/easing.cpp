/*
 * Turns raw progress and an ease into eased progress by picking the matching tweeny curve, and
 * gives an ease its printable name. Both functions keep no state and answer values outside the
 * enum's named eases too.
 */
#include "engine/tween/easing.h"

#include <tweeny/easing.h>

namespace ve {

namespace {
// tweeny interpolates between two end values; with 0 and 1 as the ends the result is the progress
// itself, e.g. quadraticIn at t = 0.5 gives 0.25.
template <class E>
float Run(const E& e, float t) { return e.run(t, 0.0f, 1.0f); }
}  // namespace

float Evaluate(Ease ease, float t) {
  // Written as a negated comparison because NaN fails every comparison; t <= 0 would let it
  // through to the curves.
  if (!(t > 0.0f)) return 0.0f;  // also NaN
  // From here on the curves see only t strictly between 0 and 1.
  if (t >= 1.0f) return 1.0f;
  using E = tweeny::easing;
  switch (ease) {
    case Ease::Linear: return Run(E::linear, t);
    case Ease::InQuad: return Run(E::quadraticIn, t);
    case Ease::OutQuad: return Run(E::quadraticOut, t);
    case Ease::InOutQuad: return Run(E::quadraticInOut, t);
    case Ease::InCubic: return Run(E::cubicIn, t);
    case Ease::OutCubic: return Run(E::cubicOut, t);
    case Ease::InOutCubic: return Run(E::cubicInOut, t);
    case Ease::InQuart: return Run(E::quarticIn, t);
    case Ease::OutQuart: return Run(E::quarticOut, t);
    case Ease::InOutQuart: return Run(E::quarticInOut, t);
    case Ease::InQuint: return Run(E::quinticIn, t);
    case Ease::OutQuint: return Run(E::quinticOut, t);
    case Ease::InOutQuint: return Run(E::quinticInOut, t);
    case Ease::InSine: return Run(E::sinusoidalIn, t);
    case Ease::OutSine: return Run(E::sinusoidalOut, t);
    case Ease::InOutSine: return Run(E::sinusoidalInOut, t);
    case Ease::InExpo: return Run(E::exponentialIn, t);
    case Ease::OutExpo: return Run(E::exponentialOut, t);
    case Ease::InOutExpo: return Run(E::exponentialInOut, t);
    case Ease::InCirc: return Run(E::circularIn, t);
    case Ease::OutCirc: return Run(E::circularOut, t);
    case Ease::InOutCirc: return Run(E::circularInOut, t);
    case Ease::InBack: return Run(E::backIn, t);
    case Ease::OutBack: return Run(E::backOut, t);
    case Ease::InOutBack: return Run(E::backInOut, t);
    case Ease::InElastic: return Run(E::elasticIn, t);
    case Ease::OutElastic: return Run(E::elasticOut, t);
    case Ease::InOutElastic: return Run(E::elasticInOut, t);
    case Ease::InBounce: return Run(E::bounceIn, t);
    case Ease::OutBounce: return Run(E::bounceOut, t);
    case Ease::InOutBounce: return Run(E::bounceInOut, t);
    case Ease::kCount: break;
  }
  // Reached for kCount or a number cast to Ease from outside the list: progress stays linear.
  return t;
}

// The table is indexed by the enum's value, so its 31 names must keep the order of Ease; an ease
// inserted in one but not the other shifts the later names. kCount (31) and above give "?".
const char* EaseName(Ease ease) {
  static constexpr const char* kNames[] = {
      "Linear",    "InQuad",     "OutQuad",      "InOutQuad",  "InCubic",   "OutCubic",     "InOutCubic",
      "InQuart",   "OutQuart",   "InOutQuart",   "InQuint",    "OutQuint",  "InOutQuint",   "InSine",
      "OutSine",   "InOutSine",  "InExpo",       "OutExpo",    "InOutExpo", "InCirc",       "OutCirc",
      "InOutCirc", "InBack",     "OutBack",      "InOutBack",  "InElastic", "OutElastic",   "InOutElastic",
      "InBounce",  "OutBounce",  "InOutBounce"};
  const auto i = static_cast<size_t>(ease);
  return i < sizeof(kNames) / sizeof(kNames[0]) ? kNames[i] : "?";
}

}  // namespace ve
