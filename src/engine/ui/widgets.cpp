/*
 * Turns pointer events into button clicks, slider values and scroll movement. Button and Slider
 * keep a press state that is set on down and cleared on up, cancel and disable, so an interrupted
 * press leaves nothing behind. ScrollView sends drags, wheel steps and inertia through ScrollBy,
 * which limits them with Range; drags also build the velocity that Update spends after release.
 */
#include "engine/ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"

namespace ve {

// ---- Button ----

void Button::Refresh() {
  RectTransform* rt = rectTransform();
  if (!rt) return;
  const bool on = IsInteractable();
  // Disabled comes first, so neither a press nor ForcePressedLook shows on a button that cannot be
  // used.
  if (!on) {
    rt->stateTint = disabledTint;
    rt->pressScale = 1;
  } else if (isPressed() || force_pressed_) {
    rt->stateTint = pressedTint;
    rt->pressScale = pressedScale;
  } else {
    rt->stateTint = kWhite;
    rt->pressScale = 1;
  }
}

void Button::Click() {
  if (!IsInteractable() || !isActiveAndEnabled()) return;
  // A listener may add or clear listeners; run the ones present now.
  const size_t n = onClick.size();
  for (size_t i = 0; i < n && i < onClick.size(); ++i)
    if (onClick[i]) onClick[i]();
}

void Button::OnPointerDown(const PointerEvent&) {
  // Decided once, at the press: a button that becomes interactable under a finger already down
  // does not click on release.
  pressed_ = IsInteractable();
  inside_ = true;
  Refresh();
}

void Button::OnPointerMove(const PointerEvent& ev) {
  // pressed_ stays set, so sliding off drops the pressed look and sliding back restores it.
  inside_ = ev.inside;
  Refresh();
}

void Button::OnPointerUp(const PointerEvent& ev) {
  // Worked out before the flags are cleared; they are cleared before Click so that listeners see a
  // released button.
  const bool click = pressed_ && ev.inside;
  pressed_ = false;
  inside_ = false;
  Refresh();
  if (!click) return;
  if (tapSound)
    if (auto* snd = engine().Get<ButtonSound>()) snd->OnButtonTap();
  Click();
}

void Button::OnPressCancel() {
  pressed_ = false;
  inside_ = false;
  Refresh();
}

void Button::OnDisable() {
  pressed_ = false;
  inside_ = false;
  Refresh();
}

// ---- Slider ----

float Slider::normalizedValue() const {
  // An empty range would divide by zero. A reversed one works: min 10, max 0, value 4 gives -6 /
  // -10 = 0.6.
  if (maxValue == minValue) return 0;
  return Clamp01((value_ - minValue) / (maxValue - minValue));
}

void Slider::SetValue(float v, bool notify) {
  // std::clamp needs lo <= hi, and the range may be reversed.
  const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  if (!std::isfinite(v)) v = lo;
  v = std::clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  const bool changed = v != value_;
  value_ = v;
  UpdateVisuals();
  if (changed && notify && onValueChanged) onValueChanged(value_);
}

void Slider::FromPointer(const PointerEvent& ev) {
  if (!interactable || !InteractableInTree()) return;
  RectTransform* rt = rectTransform();
  if (!rt) return;
  Vec2 local;
  if (!rt->toCanvas().Invert(ev.position, local)) return;
  const Rect r = rt->rect();
  if (r.w <= 0) return;
  // r.x is the left edge in local space: r.x = -100, r.w = 200 and local.x = 50 give 0.75.
  SetNormalizedValue(Clamp01((local.x - r.x) / r.w));
}

void Slider::Release() {
  if (!held_) return;
  // Cleared before the callback, so a listener that disables the slider does not run onRelease
  // twice.
  held_ = false;
  if (onRelease) onRelease(value_);
}

void Slider::UpdateVisuals() {
  const float t = normalizedValue();
  if (RectTransform* f = fillRect.Get()) {
    f->anchorMin.x = 0;
    f->anchorMax.x = t;
  }
  if (RectTransform* h = handleRect.Get()) {
    h->anchorMin.x = t;
    h->anchorMax.x = t;
  }
}

// ---- ScrollView ----

void ScrollView::Awake() {
  if (!gameObject().GetComponent<RectMask>()) gameObject().AddComponent<RectMask>();
}

// Content 300 high in a view 100 high, scrolled down by 30, gives lo.y = -30 and hi.y = 170.
// Content out of bounds shows as a lo above 0 or a hi below 0.
void ScrollView::Range(Vec2& lo, Vec2& hi) const {
  lo = hi = {0, 0};
  RectTransform* c = content.Get();
  RectTransform* v = rectTransform();
  if (!c || !v) return;
  const Rect cr = c->WorldRect(), vr = v->WorldRect();
  if (vertical) {
    const float o = (cr.y + cr.h) - (vr.y + vr.h);  // > 0: scrolled down
    const float max = std::max(0.0f, cr.h - vr.h);
    lo.y = -o;
    hi.y = max - o;
  }
  if (horizontal) {
    const float o = vr.x - cr.x;  // > 0: scrolled right
    const float max = std::max(0.0f, cr.w - vr.w);
    lo.x = o - max;
    hi.x = o;
  }
}

void ScrollView::ScrollBy(Vec2 d) {
  RectTransform* c = content.Get();
  if (!c) return;
  Vec2 lo, hi;
  Range(lo, hi);
  // The bounds are widened to include 0, so std::clamp gets a valid pair even when the content is
  // out of bounds.
  const Vec2 clamped{std::clamp(d.x, std::min(lo.x, 0.0f), std::max(hi.x, 0.0f)),
                     std::clamp(d.y, std::min(lo.y, 0.0f), std::max(hi.y, 0.0f))};
  // Content that ended up out of bounds (resized) is pulled back in too.
  Vec2 fix{0, 0};
  if (lo.x > 0) fix.x = lo.x;
  if (hi.x < 0) fix.x = hi.x;
  if (lo.y > 0) fix.y = lo.y;
  if (hi.y < 0) fix.y = hi.y;
  // A correction replaces the requested movement on both axes. Scrolled 150 where only 100 is
  // possible, hi.y is -50 and the content moves by -50.
  const Vec2 step = (fix.x != 0 || fix.y != 0) ? fix : clamped;
  if (step.x != 0 || step.y != 0) {
    c->anchoredPosition += step;
    if (onValueChanged) onValueChanged({normalizedPosition(), normalizedPosition()});
  }
  // Reaching an edge ends the flick on that axis; otherwise Update would keep pushing against it.
  if (clamped.x != d.x) velocity_.x = 0;
  if (clamped.y != d.y) velocity_.y = 0;
}

float ScrollView::normalizedPosition() const {
  RectTransform* c = content.Get();
  RectTransform* v = rectTransform();
  if (!c || !v) return 0;
  const Rect cr = c->WorldRect(), vr = v->WorldRect();
  if (vertical) {
    const float max = cr.h - vr.h;
    return max > 0 ? Clamp01(((cr.y + cr.h) - (vr.y + vr.h)) / max) : 0;
  }
  const float max = cr.w - vr.w;
  return max > 0 ? Clamp01((vr.x - cr.x) / max) : 0;
}

// Vertical wins when both axes are on, and onValueChanged is not called from here.
void ScrollView::SetNormalizedPosition(float p) {
  RectTransform* c = content.Get();
  RectTransform* v = rectTransform();
  if (!c || !v) return;
  p = Clamp01(p);
  const Rect cr = c->WorldRect(), vr = v->WorldRect();
  if (vertical) {
    const float want = p * std::max(0.0f, cr.h - vr.h);
    // Up is positive: going from offset 30 to a wanted 100 lifts the content by 70. The horizontal
    // case subtracts, because scrolling right moves the content left.
    c->anchoredPosition.y += want - ((cr.y + cr.h) - (vr.y + vr.h));
  } else if (horizontal) {
    const float want = p * std::max(0.0f, cr.w - vr.w);
    c->anchoredPosition.x -= want - (vr.x - cr.x);
  }
  velocity_ = {0, 0};
}

void ScrollView::OnBeginDrag(const PointerEvent& ev) {
  dragging_ = true;
  velocity_ = {0, 0};
  last_drag_time_ = ev.time_sec;
}

void ScrollView::OnDrag(const PointerEvent& ev) {
  const Vec2 d{horizontal ? ev.delta.x : 0.0f, vertical ? ev.delta.y : 0.0f};
  ScrollBy(d);
  // Velocity follows the recent drag, smoothed so a last jittery event
  // does not decide the flick.
  const double dt = ev.time_sec - last_drag_time_;
  last_drag_time_ = ev.time_sec;
  // Events with nearly the same time would give a huge speed; they move the content but leave the
  // velocity alone.
  if (dt > 1e-4) {
    const Vec2 v = d / static_cast<float>(dt);
    // From rest, a steady 1000 units per second reads as 600, then 840, then 936.
    velocity_ = Lerp(velocity_, v, 0.6f);
  }
}

void ScrollView::OnEndDrag(const PointerEvent& ev) {
  dragging_ = false;
  // A finger that stopped before lifting leaves no flick.
  if (ev.time_sec - last_drag_time_ > 0.1) velocity_ = {0, 0};
}

void ScrollView::OnScroll(const PointerEvent& ev) {
  velocity_ = {0, 0};
  // Wheel up (+y) brings earlier content into view: the content moves down.
  if (vertical) ScrollBy({0, -ev.scroll.y * scrollSensitivity});
  else if (horizontal) ScrollBy({(ev.scroll.y + ev.scroll.x) * scrollSensitivity, 0});
}

void ScrollView::Update() {
  if (dragging_ || !inertia) return;
  if (velocity_.x == 0 && velocity_.y == 0) return;
  const float dt = engine().time().unscaledDeltaTime();
  if (dt <= 0) return;
  ScrollBy(velocity_ * dt);
  // Raising to dt makes the decay independent of frame rate: at 0.135, two half-second steps keep
  // about 0.367 each, 0.135 together.
  velocity_ = velocity_ * std::pow(decelerationRate, dt);
  // The decay only approaches zero, so a slow remainder is cut off here.
  if (velocity_.Length() < 1.0f) velocity_ = {0, 0};
}

}  // namespace ve
