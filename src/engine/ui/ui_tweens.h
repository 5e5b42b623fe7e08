// Tweens of UI elements, on top of the generic Tweens service: anchored
// move, resize, fades of images, texts and groups, colour, text reveal and
// a shake of the anchored position. Each is bound to the element's object
// and dies with it. Rotation and scale of an element use the generic
// Tweens::Rotate / LocalRotate / Scale (a RectTransform turns and scales
// with its Transform).
#pragma once
#include "engine/core/math.h"
#include "engine/tween/tweens.h"

namespace ve {

class RectTransform;
class Graphic;
class Text;
class CanvasGroup;

Tween AnchoredMove(Tweens& tw, RectTransform& rt, Vec2 to, float duration_sec);
// Tweens the rect's size (sizeDelta follows, anchors kept).
Tween Resize(Tweens& tw, RectTransform& rt, Vec2 size_to, float duration_sec);
Tween Fade(Tweens& tw, Graphic& g, float alpha_to, float duration_sec);
Tween Fade(Tweens& tw, CanvasGroup& g, float alpha_to, float duration_sec);
Tween ColorTo(Tweens& tw, Graphic& g, Color to, float duration_sec);
// Types the text in from its first visible character (linear by default);
// ends showing all of it. Rich-text tags are never cut: the count is of
// visible characters.
Tween TypeIn(Tweens& tw, Text& t, float duration_sec);
// Takes the text away from its end until nothing shows.
Tween RevealToEmpty(Tweens& tw, Text& t, float duration_sec);
// Shakes the anchored position and returns exactly to it.
Tween ShakeAnchored(Tweens& tw, RectTransform& rt, float duration_sec, Vec2 strength, float vibrato = 10,
                    float randomness = 90, bool snapping = false, bool fade_out = true);

}  // namespace ve
