/*
 * Scales a UI tree to the screen and flattens it into a list of laid-out elements. Layout seeds a
 * root frame from the canvas size and its group, then LayoutChildren walks down depth first,
 * combining inherited state with each object's own and storing the result in its RectTransform.
 * Registration with the UI service is separate, and is retried in LateUpdate until the service
 * exists.
 */
#include "engine/ui/canvas.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui.h"

namespace ve {

// State inherited down the tree. Each child works on its own copy, so nothing leaks between
// siblings.
struct Canvas::Frame {
  UiAffine m;
  Rect rect;
  Rect clip;
  float alpha = 1;
  Color tint{1, 1, 1, 1};
  bool clipped = false;
  bool blocks = true;
  bool block_zero = false;
  bool interactable = true;
};

UI* Canvas::ui() const { return engine().Get<UI>(); }

Vec2 Canvas::screenSize() const {
  if (const UI* u = ui()) return u->ScreenSize();
  return referenceResolution;
}

float Canvas::scaleFactor() const {
  const Vec2 s = screenSize();
  // A scale of 1 for an empty screen or reference keeps the divisions by the scale in the callers
  // finite.
  if (s.x <= 0 || s.y <= 0 || referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1;
  const float wx = s.x / referenceResolution.x, hy = s.y / referenceResolution.y;
  if (matchWidthOrHeight >= 1) return hy;
  if (matchWidthOrHeight <= 0) return wx;
  // Blending logarithms treats doubling and halving as equal steps: ratios 2 and 0.5 at match 0.5
  // give 1, where a plain average gives 1.25.
  return std::exp2(std::log2(wx) + (std::log2(hy) - std::log2(wx)) * matchWidthOrHeight);
}

Vec2 Canvas::size() const {
  const float k = scaleFactor();
  const Vec2 s = screenSize();
  return {s.x / k, s.y / k};
}

Vec2 Canvas::ScreenToCanvas(Vec2 px) const {
  const float k = scaleFactor();
  // Screen y runs down and canvas y runs up, hence the flip: the bottom edge of the screen maps to
  // 0.
  return {px.x / k, (screenSize().y - px.y) / k};
}

Vec2 Canvas::CanvasToScreen(Vec2 p) const {
  const float k = scaleFactor();
  return {p.x * k, screenSize().y - p.y * k};
}

void Canvas::OnEnable() {
  if (UI* u = ui()) {
    u->Register(this);
    registered_ = true;
  } else if (!warned_) {
    warned_ = true;
    engine().log().Warn("Canvas: no UI service attached yet; '" + gameObject().name() + "' waits for one");
  }
}

void Canvas::LateUpdate() {
  if (!registered_ && ui()) OnEnable();
}

void Canvas::OnDisable() {
  if (registered_)
    if (UI* u = ui()) u->Unregister(this);
  // Cleared so that OnDestroy, which calls this again, does not unregister twice.
  registered_ = false;
}

void Canvas::OnDestroy() { OnDisable(); }

void Canvas::ReserveNodes() {
  size_t n = 0;
  auto count = [&n](auto& self, const GameObject& o) -> void {
    for (const GameObject* ch : o.children()) {
      ++n;
      self(self, *ch);
    }
  };
  count(count, gameObject());
  // Objects without a RectTransform are counted too, so this is an upper bound on what Layout
  // pushes.
  nodes_.reserve(n);
}

void Canvas::Layout() {
  nodes_.clear();  // keeps its capacity: no allocation once the tree is stable
  const Vec2 s = size();
  Frame root;
  root.rect = {0, 0, s.x, s.y};
  if (auto* g = gameObject().GetComponent<CanvasGroup>(); g && g->enabled()) {
    root.alpha = Clamp01(g->alpha);
    root.interactable = g->interactable;
    root.blocks = g->blocksRaycasts;
    root.block_zero = g->blocksAtZeroAlpha;
  }
  LayoutChildren(gameObject(), root);
}

void Canvas::LayoutChildren(GameObject& node, const Frame& f) {
  for (GameObject* ch : node.children()) {
    // Skips the whole subtree, so its elements keep the results of an earlier layout but are not
    // listed.
    if (!ch->activeSelf() || ch->destroyPending()) continue;
    Frame cf = f;
    RectTransform* rt = ch->GetComponent<RectTransform>();
    CanvasGroup* g = rt ? rt->group() : ch->GetComponent<CanvasGroup>();
    if (g && g->enabled()) {
      cf.alpha *= Clamp01(g->alpha);
      cf.interactable = cf.interactable && g->interactable;
      cf.blocks = cf.blocks && g->blocksRaycasts;
      cf.block_zero = cf.block_zero || g->blocksAtZeroAlpha;
    }
    if (rt) {
      rt->LayoutIn(f.m, f.rect);
      RectTransform::Laid& L = rt->mutableLaid();
      const Color st = rt->stateTint;
      cf.tint = {f.tint.r * st.r, f.tint.g * st.g, f.tint.b * st.b, f.tint.a * st.a};
      L.tint = cf.tint;
      L.alpha = cf.alpha;
      L.interactable = cf.interactable;
      L.raycastable = cf.blocks && (cf.alpha > 0.001f || cf.block_zero);
      // Takes the parent's clip, not its own: a mask limits what is below it, never its own
      // element.
      L.clipped = f.clipped;
      L.clip = f.clip;
      // Added before its children are visited, so parents draw beneath them.
      nodes_.push_back(rt);
      cf.m = L.m;
      cf.rect = L.rect;
      if (RectMask* mask = rt->mask(); mask && mask->enabled()) {
        const Rect r = L.rect;
        const Vec2 c[4] = {L.m.Apply({r.x, r.y}), L.m.Apply({r.x, r.y + r.h}), L.m.Apply({r.x + r.w, r.y + r.h}),
                           L.m.Apply({r.x + r.w, r.y})};
        const Rect b = Bounds(c);
        // The clip is the upright box around the mask's corners, so a square of side 100 turned 45
        // degrees clips to about 141 x 141. Nested masks can only narrow it.
        cf.clip = f.clipped ? Intersect(f.clip, b) : b;
        cf.clipped = true;
      }
    }
    LayoutChildren(*ch, cf);
  }
}

}  // namespace ve
