// Canvas: the root of a UI tree, with its scaler. The scaler matches the
// reference resolution (720 x 1280) to the screen: with match = 1 (height)
// scale = screen height / 1280 and the canvas is screen width / scale wide.
// CanvasGroup: alpha multiplied down the tree, interactable, input blocking.
// RectMask: clips drawing and hits of everything below to its rect.
#pragma once
#include <vector>

#include "engine/scene/component.h"
#include "engine/ui/ui_types.h"

namespace ve {

class RectTransform;
class UI;

class Canvas : public Component {
 public:
  int sortOrder = 0;  // higher draws above and takes input first
  Vec2 referenceResolution{720, 1280};
  float matchWidthOrHeight = 1;  // 0 width, 1 height, between: log blend

  // Pixels per canvas unit.
  float scaleFactor() const;
  // Canvas size in canvas units, and the screen it covers in pixels.
  Vec2 size() const;
  Vec2 screenSize() const;
  Vec2 ScreenToCanvas(Vec2 px) const;
  Vec2 CanvasToScreen(Vec2 p) const;

  // Lays the tree out and lists its elements in draw order.
  void Layout();
  const std::vector<RectTransform*>& nodes() const { return nodes_; }
  // Room in the draw list for every element below, hidden ones too, so a
  // page that opens in play does not grow it.
  void ReserveNodes();
  uint32_t order() const { return order_; }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  // Joins a UI service attached after the canvas was made.
  void LateUpdate() override;

 private:
  friend class UI;
  struct Frame;
  void LayoutChildren(GameObject& node, const Frame& parent);
  UI* ui() const;

  std::vector<RectTransform*> nodes_;
  uint32_t order_ = 0;  // registration order, ties sortOrder
  bool registered_ = false;
  bool warned_ = false;
};

class CanvasGroup : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
  // An invisible (alpha 0) group lets input through unless this is set.
  bool blocksAtZeroAlpha = false;
  CanvasGroup() = default;
  explicit CanvasGroup(float a) : alpha(a) {}
};

class RectMask : public Component {};

}  // namespace ve
