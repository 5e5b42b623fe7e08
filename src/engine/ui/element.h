// Base of every UI component: drawing and pointer events. The UI service
// hit-tests raycast targets (images, texts) and hands the event to the
// nearest element at or above the hit that wants it.
#pragma once
#include "engine/scene/component.h"
#include "engine/ui/ui_types.h"

namespace ve {

class RectTransform;
struct UiDrawContext;

class UiElement : public Component {
 public:
  RectTransform* rectTransform() const;

  // Drawn in tree order (parents first, later siblings above).
  virtual void Draw(UiDrawContext& /*ctx*/) {}
  // Whether a pointer over this element's rect hits it.
  virtual bool IsRaycastTarget() const { return false; }
  // Whether the element answers presses / drags / the mouse wheel.
  virtual bool WantsPress() const { return false; }
  virtual bool WantsDrag() const { return false; }
  virtual bool WantsScroll() const { return false; }

  virtual void OnPointerDown(const PointerEvent& /*ev*/) {}
  // While held: ev.inside says whether the pointer is over this element.
  virtual void OnPointerMove(const PointerEvent& /*ev*/) {}
  // Release: ev.inside says whether it was released over this element.
  virtual void OnPointerUp(const PointerEvent& /*ev*/) {}
  // A drag taken by another element (a scroll view) ended the press.
  virtual void OnPressCancel() {}
  virtual void OnBeginDrag(const PointerEvent& /*ev*/) {}
  virtual void OnDrag(const PointerEvent& /*ev*/) {}
  virtual void OnEndDrag(const PointerEvent& /*ev*/) {}
  virtual void OnScroll(const PointerEvent& /*ev*/) {}

  // Interactable as this element and every group above it say.
  bool InteractableInTree() const;

 private:
  mutable RectTransform* rt_ = nullptr;
};

}  // namespace ve
