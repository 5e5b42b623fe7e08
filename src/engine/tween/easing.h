// Easing curves. The curves themselves come from the tweeny library; this
// wrapper names them and pins both ends so a finished tween lands exactly
// on its end value (tweeny's expo curves stop 2^-10 short).
#pragma once
#include <cstdint>

namespace ve {

enum class Ease : uint8_t {
  Linear,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InSine, OutSine, InOutSine,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InBack, OutBack, InOutBack,
  InElastic, OutElastic, InOutElastic,
  InBounce, OutBounce, InOutBounce,
  kCount
};

inline constexpr Ease kDefaultEase = Ease::OutQuad;

// Eased progress for t in 0..1 (clamped). Back and elastic overshoot.
float Evaluate(Ease ease, float t);
const char* EaseName(Ease ease);

}  // namespace ve
