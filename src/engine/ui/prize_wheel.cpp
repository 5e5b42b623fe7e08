/*
 * Runs a wheel of equal slices that is turned by a tap, a drag or a call, slows down steadily and
 * reports the slice at the top. Taps and flicks both end in Spin, which sets speed and direction;
 * Update then moves the angle each frame until the wheel stops and onStopped is called. Angles are
 * in degrees, clockwise from up, and changes to angle_ go through Wrap360. Draw rebuilds the whole
 * picture from that angle, back to front, with verts_ as shared scratch space.
 */
#include "engine/ui/prize_wheel.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/ui/draw_context.h"
#include "engine/ui/rect_transform.h"

namespace ve {

namespace {
// std::fmod keeps the sign of its input, so -30 stays -30 and needs the extra turn to become 330.
float Wrap360(float a) {
  a = std::fmod(a, 360.0f);
  return a < 0 ? a + 360.0f : a;
}
// Gives the shorter way round, from -180 up to 180: 190 becomes -170.
float Wrap180(float a) {
  a = Wrap360(a + 180.0f) - 180.0f;
  return a;
}
}  // namespace

// Maps strength 0..1 onto minSpeed..maxSpeed, with non-finite input counted as 0. A direction of 0
// turns clockwise, like a positive one. A call during a spin replaces the current speed.
void PrizeWheel::Spin(float strength, int direction) {
  if (slices.empty()) return;
  strength = Clamp01(std::isfinite(strength) ? strength : 0.0f);
  speed_ = minSpeed + (maxSpeed - minSpeed) * strength;
  dir_ = direction < 0 ? -1 : 1;
}

void PrizeWheel::SetAngle(float deg) { angle_ = Wrap360(deg); }

int PrizeWheel::IndexUnderPointer() const {
  const int n = static_cast<int>(slices.size());
  if (n == 0) return -1;
  // Slice i covers [i, i+1) * 360/n clockwise from the top of the wheel; the
  // arrow at the top sees the wheel-local angle -angle.
  const float local = Wrap360(-angle_);
  // With 8 slices and the wheel at 100 degrees, local is 260 and 260 / 45 gives slice 5. The cap
  // handles a tiny negative angle that float rounding wraps to exactly 360, which would give n.
  return std::min(n - 1, static_cast<int>(local / (360.0f / n)));
}

void PrizeWheel::Update() {
  if (speed_ <= 0) return;
  const float dt = engine().time().deltaTime();
  // Area under the linear slow-down, so the stop lands where the speed says.
  const float step = std::min(speed_, deceleration * dt);
  // Moves by the mean of the speeds before and after this frame: at 100 degrees per second,
  // slowing by 20 over 0.1 s, the wheel turns 9 degrees.
  angle_ = Wrap360(angle_ + dir_ * (speed_ - step * 0.5f) * dt);
  speed_ -= step;
  if (speed_ <= 1e-3f) {
    // Zeroed before the callback, so onStopped may call Spin again. If slices was emptied during
    // the spin, the index is -1 and the callback is skipped.
    speed_ = 0;
    last_index_ = IndexUnderPointer();
    if (onStopped && last_index_ >= 0) onStopped(slices[last_index_].value, last_index_);
  }
}

float PrizeWheel::PointerAngle(Vec2 p) const {
  RectTransform* rt = rectTransform();
  const Vec2 c = rt ? rt->WorldRect().Center() : Vec2{0, 0};
  // Clockwise from up.
  return std::atan2(p.x - c.x, p.y - c.y) * kRadToDeg;
}

void PrizeWheel::OnPointerDown(const PointerEvent&) { dragged_ = false; }

void PrizeWheel::OnPointerUp(const PointerEvent& ev) {
  // dragged_ stays set until the next press, so the release that ends a drag does not also count
  // as a tap.
  if (dragged_ || !ev.inside || spinning() || !interactable || !InteractableInTree()) return;
  Spin(engine().random().Range(0.0f, 1.0f));
}

void PrizeWheel::OnBeginDrag(const PointerEvent& ev) {
  dragged_ = true;
  flick_speed_ = 0;
  // Measured from where the press began, so the first OnDrag also makes up the distance covered
  // before the drag started.
  drag_angle_ = PointerAngle(ev.press_position);
  last_drag_time_ = ev.time_sec;
}

void PrizeWheel::OnDrag(const PointerEvent& ev) {
  if (spinning() || !interactable || !InteractableInTree()) return;
  const float a = PointerAngle(ev.position);
  // Without the wrap, crossing the bottom from 179 to -179 would turn the wheel back by 358
  // degrees and not on by 2.
  const float d = Wrap180(a - drag_angle_);
  drag_angle_ = a;
  angle_ = Wrap360(angle_ + d);
  const double dt = ev.time_sec - last_drag_time_;
  last_drag_time_ = ev.time_sec;
  // A running average that smooths uneven events: steady 300 degrees per second reads 180 after
  // one event and 252 after two. Events almost at the same time are left out, as the division
  // would blow up.
  if (dt > 1e-4) flick_speed_ = flick_speed_ + (d / static_cast<float>(dt) - flick_speed_) * 0.6f;
}

void PrizeWheel::OnEndDrag(const PointerEvent& ev) {
  if (spinning() || !interactable || !InteractableInTree()) return;
  if (ev.time_sec - last_drag_time_ > 0.12) flick_speed_ = 0;  // stopped before letting go
  const float s = std::fabs(flick_speed_);
  if (s < 120) return;  // a slow turn is no flick
  // The flick sets the pace; a random share keeps the outcome open.
  const float jitter = engine().random().Range(0.85f, 1.15f);
  const float speed = std::clamp(s * jitter, minSpeed, maxSpeed);
  // Inverts the mapping in Spin: in a range of 200 to 1000, a speed of 600 becomes strength 0.5.
  // The max avoids dividing by zero when both limits are equal.
  Spin((speed - minSpeed) / std::max(1.0f, maxSpeed - minSpeed), flick_speed_ < 0 ? -1 : 1);
}

void PrizeWheel::OnDestroy() { labels_.clear(); }

// Clears and refills verts_, so it must not be called while another shape is being collected
// there.
void PrizeWheel::Disc(UiDrawContext& ctx, Vec2 c, float radius, Color col, int segs) {
  verts_.clear();
  for (int i = 0; i < segs; ++i) {
    const float a0 = 2 * kPi * i / segs, a1 = 2 * kPi * (i + 1) / segs;
    verts_.push_back({c, col, {}});
    verts_.push_back({{c.x + std::sin(a0) * radius, c.y + std::cos(a0) * radius}, col, {}});
    verts_.push_back({{c.x + std::sin(a1) * radius, c.y + std::cos(a1) * radius}, col, {}});
  }
  ctx.Triangles(nullptr, verts_);
}

void PrizeWheel::Draw(UiDrawContext& ctx) {
  const Rect r = ctx.laid->rect;
  const int n = static_cast<int>(slices.size());
  if (n == 0 || r.w <= 0 || r.h <= 0) return;
  const Vec2 c{r.x + r.w * 0.5f, r.y + r.h * 0.5f};
  // Room at the top for the arrow.
  const float R = std::min(r.w, r.h) * 0.5f * 0.86f;
  const Vec2 cw{c.x, c.y - std::min(r.w, r.h) * 0.04f};
  Disc(ctx, {cw.x, cw.y - R * 0.03f}, R * 1.07f, Color{0, 0, 0, 0.25f}, 96);  // shadow
  Disc(ctx, cw, R * 1.07f, rimColor, 96);

  // Slices: clockwise from the top, turned by the wheel's angle.
  const float w = 360.0f / n;
  verts_.clear();
  for (int i = 0; i < n; ++i) {
    const float a0 = angle_ + i * w;
    // One segment for every 3 degrees or less keeps the edge round: 8 slices of 45 degrees get 15
    // each.
    const int segs = std::max(2, static_cast<int>(std::ceil(w / 3.0f)));
    for (int s = 0; s < segs; ++s) {
      const float t0 = (a0 + w * s / segs) * kDegToRad, t1 = (a0 + w * (s + 1) / segs) * kDegToRad;
      verts_.push_back({cw, slices[i].color, {}});
      verts_.push_back({{cw.x + std::sin(t0) * R, cw.y + std::cos(t0) * R}, slices[i].color, {}});
      verts_.push_back({{cw.x + std::sin(t1) * R, cw.y + std::cos(t1) * R}, slices[i].color, {}});
    }
  }
  ctx.Triangles(nullptr, verts_);

  // Lights around the rim.
  for (int i = 0; i < 2 * n; ++i) {
    // Lights sit half a slice apart, so even ones mark the slice borders in white and odd ones the
    // middles in yellow.
    const float t = (angle_ + w * 0.5f * i) * kDegToRad;
    Disc(ctx, {cw.x + std::sin(t) * R * 1.035f, cw.y + std::cos(t) * R * 1.035f}, R * 0.022f,
         (i % 2) ? Color{1, 0.93f, 0.6f, 1} : Color{1, 1, 1, 1}, 10);
  }

  // Labels along each slice's middle, never upside down.
  if (auto* ts = engine().Get<TextSystem>()) {
    // Resized when the count changes and otherwise left alone, so each label keeps its cached
    // image while the wheel turns.
    if (labels_.size() != slices.size()) labels_.resize(slices.size());
    TextStyle st;
    st.size_px = std::max(1, static_cast<int>(std::lround(labelFontSize * ctx.k)));
    st.bold = true;
    st.color = labelColor;
    st.h_align = HAlign::Center;
    st.wrap = false;
    for (int i = 0; i < n; ++i) {
      if (slices[i].label.empty()) continue;
      const TextImage& img = labels_[i].Get(*ts, slices[i].label, st, {0, 0});
      if (!img.texture) continue;
      const float t = (angle_ + (i + 0.5f) * w) * kDegToRad;
      Vec2 u{std::sin(t), std::cos(t)};   // outwards
      Vec2 rt{std::cos(t), -std::sin(t)};  // to the right when facing outwards
      // In the lower half a label read outwards would stand on its head:
      // turn it to read inwards there.
      if (u.y < 0) {
        // Both axes are negated together, which is a half turn; negating one would mirror the
        // text. At the very bottom u becomes (0, 1) and rt (1, 0), plain upright text.
        u = u * -1.0f;
        rt = rt * -1.0f;
      }
      const float hw = img.size.x / ctx.k * 0.5f, hh = img.size.y / ctx.k * 0.5f;
      // Uses the outward direction afresh, since u may have been turned and would put the label on
      // the opposite side.
      const Vec2 p = cw + Vec2{std::sin(t), std::cos(t)} * (R * 0.66f);
      const Vec2 q[4] = {ctx.LocalToScreen(p - rt * hw + u * hh), ctx.LocalToScreen(p + rt * hw + u * hh),
                         ctx.LocalToScreen(p + rt * hw - u * hh), ctx.LocalToScreen(p - rt * hw - u * hh)};
      // The corners are already in screen pixels and this bypasses the context's draws, so the
      // colour is shaded here.
      ctx.r.DrawQuad(img.texture.get(), img.src(), q, ctx.Shade(img.tint));
    }
  }

  // Hub and the arrow.
  Disc(ctx, cw, R * 0.17f, rimColor, 48);
  Disc(ctx, cw, R * 0.13f, hubColor, 48);
  // The arrow takes its place from the rim's top and not from angle_, so it stays still as the
  // wheel turns. The larger dark triangle comes first and shows as an outline around the second.
  const float top = cw.y + R * 1.07f;
  verts_.clear();
  const Color dark{pointerColor.r * 0.6f, pointerColor.g * 0.5f, pointerColor.b * 0.3f, pointerColor.a};
  const float aw = R * 0.12f;
  verts_.push_back({{cw.x - aw * 1.15f, top + R * 0.08f}, dark, {}});
  verts_.push_back({{cw.x + aw * 1.15f, top + R * 0.08f}, dark, {}});
  verts_.push_back({{cw.x, top - R * 0.2f}, dark, {}});
  verts_.push_back({{cw.x - aw, top + R * 0.06f}, pointerColor, {}});
  verts_.push_back({{cw.x + aw, top + R * 0.06f}, pointerColor, {}});
  verts_.push_back({{cw.x, top - R * 0.16f}, pointerColor, {}});
  ctx.Triangles(nullptr, verts_);
}

}  // namespace ve
