/*
 * Turns anchors, pivot, size and rotation into an affine matrix and a local rect, and answers
 * geometry queries from them. Place does the maths for one node. The layout pass reaches it
 * through LayoutIn with the parent's frame in hand, while the getters go through Resolve, which
 * finds that frame by climbing the tree. Even const queries therefore write localPosition and may
 * change anchoredPosition. The end of the file holds the parent walks that UiElement needs.
 */
#include "engine/ui/rect_transform.h"

#include "engine/scene/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/element.h"

namespace ve {

// The Canvas test comes first, so an object carrying both components counts as a root. Asking a
// RectTransform for its frame resolves everything above it in turn.
bool ParentFrame(const GameObject& obj, UiAffine& m, Rect& r) {
  for (GameObject* p = obj.parent(); p; p = p->parent()) {
    if (auto* c = p->GetComponent<Canvas>()) {
      const Vec2 s = c->size();
      m = {};
      r = {0, 0, s.x, s.y};
      return true;
    }
    if (auto* rt = p->GetComponent<RectTransform>()) {
      m = rt->toCanvas();
      r = rt->rect();
      return true;
    }
  }
  // With no canvas or rect above, a 720 by 1280 frame stands in. Resolve ignores the false result,
  // so a detached tree still gets usable numbers.
  m = {};
  r = {0, 0, 720, 1280};
  return false;
}

Vec2 RectTransform::ScaleOf() const {
  const Transform& t = transform();
  // A turn about y (a card flip) shows the rect narrowed by cos(y).
  return {t.localScale.x * pressScale * std::cos(t.localEulerAngles.y * kDegToRad),
          t.localScale.y * pressScale * std::cos(t.localEulerAngles.x * kDegToRad)};
}

Vec2 RectTransform::PivotPosition(const Rect& pr) const {
  const Vec2 amin{pr.x + anchorMin.x * pr.w, pr.y + anchorMin.y * pr.h};
  const Vec2 amax{pr.x + anchorMax.x * pr.w, pr.y + anchorMax.y * pr.h};
  return {amin.x + (amax.x - amin.x) * pivot.x + anchoredPosition.x,
          amin.y + (amax.y - amin.y) * pivot.y + anchoredPosition.y};
}

void RectTransform::SyncFromTransform() const {
  // Someone moved the Transform (a move tween, a shake): keep that move.
  auto* self = const_cast<RectTransform*>(this);
  // If Place last wrote x = 360 and a tween left 380, anchoredPosition.x grows by 20. Before the
  // first Place nothing has been written, so the initial localPosition is ignored.
  const Vec3 lp = transform().localPosition;
  if (written_valid_ && (lp.x != written_.x || lp.y != written_.y))
    self->anchoredPosition += Vec2{lp.x - written_.x, lp.y - written_.y};
}

// The sync must come before PivotPosition, which reads the anchoredPosition it may change. The
// rect is relative to the pivot: a size of 100 with pivot 0.5 spans -50 to 50.
void RectTransform::Place(const UiAffine& pm, const Rect& pr, UiAffine& m, Rect& r) const {
  SyncFromTransform();
  const Vec2 span{(anchorMax.x - anchorMin.x) * pr.w, (anchorMax.y - anchorMin.y) * pr.h};
  const Vec2 sz = span + sizeDelta;
  r = {-pivot.x * sz.x, -pivot.y * sz.y, sz.x, sz.y};
  const Vec2 pos = PivotPosition(pr);
  m = pm.Mul(UiAffine::TRS(pos, transform().localEulerAngles.z, ScaleOf()));
  Vec3& lp = transform().localPosition;
  lp.x = pos.x;
  lp.y = pos.y;
  // Remember what was written, so the next sync sees only moves made by others and doesn't add the
  // same one twice.
  written_ = pos;
  written_valid_ = true;
}

// An object with its own Canvas is the root of its space: its anchors, pivot and Transform play no
// part here.
void RectTransform::Resolve(UiAffine& m, Rect& r) const {
  if (auto* c = gameObject().GetComponent<Canvas>()) {
    const Vec2 s = c->size();
    m = {};
    r = {0, 0, s.x, s.y};
    return;
  }
  UiAffine pm;
  Rect pr;
  ParentFrame(gameObject(), pm, pr);
  Place(pm, pr, m, r);
}

// Updates only the matrix and rect in laid_; clip, alpha, tint and flags are left to the caller.
void RectTransform::LayoutIn(const UiAffine& parent_m, const Rect& parent_rect) {
  Place(parent_m, parent_rect, laid_.m, laid_.rect);
}

// Inverse of the size sum in Place. For a width of 700 in a 720 wide parent with anchors 0 and 1,
// sizeDelta.x becomes -20, and the width then follows later changes of the parent.
void RectTransform::SetSize(Vec2 s) {
  const Vec2 ps = parentSize();
  sizeDelta = {s.x - (anchorMax.x - anchorMin.x) * ps.x, s.y - (anchorMax.y - anchorMin.y) * ps.y};
}

void RectTransform::Stretch(float left, float bottom, float right, float top) {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  sizeDelta = {-(left + right), -(bottom + top)};
  // With left 20, right 40 and pivot 0.5 in a 720 wide parent, sizeDelta.x is -60 and this gives
  // -10. The pivot lands at 350, the width is 660, and the left edge is at 350 - 330 = 20.
  anchoredPosition = {left + sizeDelta.x * pivot.x, bottom + sizeDelta.y * pivot.y};
}

Vec2 RectTransform::size() const {
  const Rect r = rect();
  return {r.w, r.h};
}

Rect RectTransform::rect() const {
  UiAffine m;
  Rect r;
  Resolve(m, r);
  return r;
}

Vec2 RectTransform::parentSize() const {
  UiAffine m;
  Rect r;
  ParentFrame(gameObject(), m, r);
  return {r.w, r.h};
}

UiAffine RectTransform::toCanvas() const {
  UiAffine m;
  Rect r;
  Resolve(m, r);
  return m;
}

void RectTransform::GetWorldCorners(Vec2 out[4]) const {
  UiAffine m;
  Rect r;
  Resolve(m, r);
  out[0] = m.Apply({r.x, r.y});
  out[1] = m.Apply({r.x, r.y + r.h});
  out[2] = m.Apply({r.x + r.w, r.y + r.h});
  out[3] = m.Apply({r.x + r.w, r.y});
}

void RectTransform::GetScreenCorners(Vec2 out[4]) const {
  GetWorldCorners(out);
  const Canvas* c = canvas();
  // Without a canvas, y is flipped against 1280, the height ParentFrame falls back to.
  for (int i = 0; i < 4; ++i) out[i] = c ? c->CanvasToScreen(out[i]) : Vec2{out[i].x, 1280 - out[i].y};
}

Rect RectTransform::WorldRect() const {
  Vec2 c[4];
  GetWorldCorners(c);
  return Bounds(c);
}

Rect RectTransform::ScreenRect() const {
  Vec2 c[4];
  GetScreenCorners(c);
  return Bounds(c);
}

bool RectTransform::ContainsCanvasPoint(Vec2 p) const {
  UiAffine m;
  Rect r;
  Resolve(m, r);
  Vec2 local;
  // Testing in local space keeps the answer exact for turned rects, where WorldRect would be too
  // wide. A matrix that can't be inverted contains no point.
  return m.Invert(p, local) && r.Contains(local);
}

bool RectTransform::ContainsScreenPoint(Vec2 px) const {
  const Canvas* c = canvas();
  return ContainsCanvasPoint(c ? c->ScreenToCanvas(px) : Vec2{px.x, 1280 - px.y});
}

Canvas* RectTransform::canvas() const {
  for (const GameObject* p = &gameObject(); p; p = p->parent())
    if (auto* c = p->GetComponent<Canvas>()) return c;
  return nullptr;
}

const std::vector<UiElement*>& RectTransform::elements() {
  const auto& comps = gameObject().components();
  // The caches are rebuilt when the component count changes; the initial count of -1 forces the
  // first fill. If an object has several groups or masks, the last one wins.
  if (comps.size() != elements_seen_) {
    elements_.clear();
    group_ = nullptr;
    mask_ = nullptr;
    for (const auto& c : comps) {
      if (auto* e = dynamic_cast<UiElement*>(c.get())) elements_.push_back(e);
      if (auto* g = dynamic_cast<CanvasGroup*>(c.get())) group_ = g;
      if (auto* m = dynamic_cast<RectMask*>(c.get())) mask_ = m;
    }
    elements_seen_ = comps.size();
  }
  return elements_;
}

// ---- UiElement ----

RectTransform* UiElement::rectTransform() const {
  if (!rt_) rt_ = gameObject().GetComponent<RectTransform>();
  return rt_;
}

bool UiElement::InteractableInTree() const {
  for (const GameObject* p = &gameObject(); p; p = p->parent()) {
    // A disabled group blocks nothing. The canvas object's own group is still checked before the
    // walk stops there.
    if (auto* g = p->GetComponent<CanvasGroup>())
      if (g->enabled() && !g->interactable) return false;
    if (p->GetComponent<Canvas>()) break;
  }
  return true;
}

}  // namespace ve
