// RectTransform: a rectangle placed inside its parent's rectangle.
// anchorMin/anchorMax are fractions of the parent rect, pivot a fraction of
// this rect; the pivot sits at the anchor reference point plus
// anchoredPosition; the size is the anchor span plus sizeDelta.
// Rotation and scale are the object's Transform (localEulerAngles z turns,
// y turns about the vertical axis and draws scaled by cos(y), x likewise for
// the horizontal axis; localScale scales).
//
// Layout writes the pivot position into transform().localPosition; a change
// made there by someone else (a move tween) is folded back into
// anchoredPosition, so both ways of moving an element agree.
#pragma once
#include <vector>

#include "engine/scene/component.h"
#include "engine/ui/ui_types.h"

namespace ve {

class Canvas;
class CanvasGroup;
class RectMask;
class UiElement;

class RectTransform : public Component {
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{0, 0};
  Vec2 sizeDelta{100, 100};
  // Visual state from a button: tint multiplied into this subtree's colours
  // and a scale about the pivot (drawing and hits only).
  Color stateTint{1, 1, 1, 1};
  float pressScale = 1;

  // Room for the usual elements, so a node first laid out in play (a page
  // opened for the first time) does not allocate then.
  RectTransform() { elements_.reserve(4); }
  // Fixed size, anchored at one point of the parent.
  RectTransform(Vec2 anchor, Vec2 pos, Vec2 size, Vec2 pivot_ = {0.5f, 0.5f})
      : anchorMin(anchor), anchorMax(anchor), pivot(pivot_), anchoredPosition(pos), sizeDelta(size) {}

  void SetAnchors(Vec2 min, Vec2 max) { anchorMin = min; anchorMax = max; }
  void SetAnchoredPosition(Vec2 p) { anchoredPosition = p; }
  // Sets sizeDelta so the rect has this size inside the current parent.
  void SetSize(Vec2 size);
  void SetSize(float w, float h) { SetSize(Vec2{w, h}); }
  // Fills the parent, inset by the margins (left, bottom, right, top).
  void Stretch(float left = 0, float bottom = 0, float right = 0, float top = 0);

  // Current size and local rect (origin at the pivot).
  Vec2 size() const;
  Rect rect() const;
  Vec2 parentSize() const;

  // Local (pivot-relative) point to canvas units, and back.
  UiAffine toCanvas() const;
  Vec2 LocalToCanvas(Vec2 p) const { return toCanvas().Apply(p); }
  // Corners in canvas units: lower-left, upper-left, upper-right, lower-right.
  void GetWorldCorners(Vec2 out[4]) const;
  // The same in screen pixels (y down).
  void GetScreenCorners(Vec2 out[4]) const;
  // Axis-aligned bounds of the corners, in canvas units / screen pixels.
  Rect WorldRect() const;
  Rect ScreenRect() const;
  // Whether a canvas point lies on the (rotated, scaled) rect.
  bool ContainsCanvasPoint(Vec2 p) const;
  bool ContainsScreenPoint(Vec2 px) const;

  // The canvas this element belongs to (nearest Canvas above), or nullptr.
  Canvas* canvas() const;

  // ---- state the layout pass leaves for drawing and hit testing ----
  struct Laid {
    UiAffine m;          // local -> canvas units
    Rect rect;           // local rect
    Rect clip;           // canvas units; valid when clipped
    float alpha = 1;     // group alpha multiplied down the tree
    Color tint{1, 1, 1, 1};  // state tints multiplied down the tree
    bool clipped = false;
    bool raycastable = true;  // not hidden by a group that lets input through
    bool interactable = true;
  };
  const Laid& laid() const { return laid_; }
  // UI components on this object, in the order added (refreshed as needed).
  const std::vector<UiElement*>& elements();

  // Layout helpers for the canvas pass. group()/mask() are cached with
  // elements().
  void LayoutIn(const UiAffine& parent_m, const Rect& parent_rect);
  Laid& mutableLaid() { return laid_; }
  CanvasGroup* group() { elements(); return group_; }
  RectMask* mask() { elements(); return mask_; }

 private:
  void Place(const UiAffine& parent_m, const Rect& parent_rect, UiAffine& m, Rect& r) const;
  void Resolve(UiAffine& m, Rect& r) const;
  Vec2 PivotPosition(const Rect& parent_rect) const;
  Vec2 ScaleOf() const;
  void SyncFromTransform() const;

  Laid laid_;
  std::vector<UiElement*> elements_;
  CanvasGroup* group_ = nullptr;
  RectMask* mask_ = nullptr;
  size_t elements_seen_ = static_cast<size_t>(-1);
  mutable Vec2 written_{0, 0};
  mutable bool written_valid_ = false;
};

// Parent rect of an object in canvas terms, used by the layout maths.
// Objects without a RectTransform pass their parent's rect through.
bool ParentFrame(const GameObject& obj, UiAffine& m, Rect& r);

}  // namespace ve
