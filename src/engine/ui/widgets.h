// Interactive widgets: Button, PointerHandler, Slider, ScrollView.
// They draw through the images and texts on their objects and children;
// the button tints and scales its subtree for the pressed/disabled look.
#pragma once
#include <functional>
#include <vector>

#include "engine/scene/handle.h"
#include "engine/ui/element.h"

namespace ve {

class RectTransform;

// Heard when a button is tapped; the app registers one with
// engine.Set<ButtonSound>() (none: buttons are silent).
class ButtonSound {
 public:
  virtual ~ButtonSound() = default;
  virtual void OnButtonTap() = 0;
};

class Button : public UiElement {
 public:
  bool interactable = true;
  Color pressedTint{0.80f, 0.80f, 0.84f, 1};
  Color disabledTint{0.62f, 0.62f, 0.66f, 0.55f};
  float pressedScale = 0.95f;
  bool tapSound = true;  // off for buttons that make their own sound
  std::vector<std::function<void()>> onClick;

  void AddListener(std::function<void()> fn) { onClick.push_back(std::move(fn)); }
  // Interactable here and in every group above.
  bool IsInteractable() const { return interactable && InteractableInTree(); }
  bool isPressed() const { return pressed_ && inside_; }
  // Runs the click as a tap would (ignored when not interactable).
  void Click();
  // Keeps the pressed look on for a showcase or a tutorial hint.
  void ForcePressedLook(bool on) { force_pressed_ = on; Refresh(); }

  bool IsRaycastTarget() const override { return true; }
  bool WantsPress() const override { return true; }
  void OnPointerDown(const PointerEvent& ev) override;
  void OnPointerMove(const PointerEvent& ev) override;
  void OnPointerUp(const PointerEvent& ev) override;
  void OnPressCancel() override;
  void Awake() override { Refresh(); }
  void LateUpdate() override { Refresh(); }
  void OnDisable() override;

 private:
  void Refresh();
  bool pressed_ = false;
  bool inside_ = false;
  bool force_pressed_ = false;
};

// Raw pointer callbacks on any element (an invisible hit area if alone).
class PointerHandler : public UiElement {
 public:
  std::function<void(const PointerEvent&)> onDown;
  std::function<void(const PointerEvent&)> onUp;    // ev.inside: released over it
  std::function<void(const PointerEvent&)> onDrag;  // set: this element takes drags
  bool raycastTarget = true;

  bool IsRaycastTarget() const override { return raycastTarget; }
  bool WantsPress() const override { return true; }
  bool WantsDrag() const override { return static_cast<bool>(onDrag); }
  void OnPointerDown(const PointerEvent& ev) override { if (onDown) onDown(ev); }
  void OnPointerUp(const PointerEvent& ev) override { if (onUp) onUp(ev); }
  void OnPressCancel() override {
    if (onUp) { PointerEvent ev; onUp(ev); }
  }
  void OnDrag(const PointerEvent& ev) override { if (onDrag) onDrag(ev); }
};

// Horizontal slider: the fill rect's right anchor and the handle's anchors
// follow the value; press or drag on the slider sets it.
class Slider : public UiElement {
 public:
  float minValue = 0;
  float maxValue = 1;
  bool wholeNumbers = false;
  bool interactable = true;
  Ref<RectTransform> fillRect;
  Ref<RectTransform> handleRect;
  std::function<void(float)> onValueChanged;
  // Runs once the finger that moved the handle lifts (or is taken away), so
  // a listener can keep one save for a whole drag.
  std::function<void(float)> onRelease;

  float value() const { return value_; }
  // A finger is on the slider: values still to come.
  bool held() const { return held_; }
  float normalizedValue() const;
  void SetValue(float v, bool notify = true);
  void SetNormalizedValue(float t, bool notify = true) { SetValue(minValue + (maxValue - minValue) * t, notify); }

  bool IsRaycastTarget() const override { return true; }
  bool WantsPress() const override { return true; }
  bool WantsDrag() const override { return true; }
  void OnPointerDown(const PointerEvent& ev) override {
    held_ = true;
    FromPointer(ev);
  }
  void OnDrag(const PointerEvent& ev) override { FromPointer(ev); }
  void OnPointerUp(const PointerEvent& /*ev*/) override { Release(); }
  void OnPressCancel() override { Release(); }
  void OnDisable() override { Release(); }
  void Start() override { UpdateVisuals(); }

 private:
  void FromPointer(const PointerEvent& ev);
  void UpdateVisuals();
  void Release();
  float value_ = 0;
  bool held_ = false;
};

// Scrolls its content child by drag and mouse wheel, clipped to its own
// rect (a RectMask is added if missing), with inertia after a flick.
// normalizedPosition: 0 at the top (or left), 1 at the bottom (or right).
class ScrollView : public UiElement {
 public:
  Ref<RectTransform> content;
  bool vertical = true;
  bool horizontal = false;
  bool inertia = true;
  float decelerationRate = 0.135f;  // velocity kept after one second
  float scrollSensitivity = 60;     // canvas units per wheel step
  std::function<void(Vec2)> onValueChanged;

  Vec2 velocity() const { return velocity_; }
  bool dragging() const { return dragging_; }
  float normalizedPosition() const;
  void SetNormalizedPosition(float p);
  // Moves the content by a canvas-unit delta, kept inside the bounds.
  void ScrollBy(Vec2 delta);

  bool IsRaycastTarget() const override { return true; }
  bool WantsDrag() const override { return true; }
  bool WantsScroll() const override { return true; }
  void OnBeginDrag(const PointerEvent& ev) override;
  void OnDrag(const PointerEvent& ev) override;
  void OnEndDrag(const PointerEvent& ev) override;
  void OnScroll(const PointerEvent& ev) override;
  void Awake() override;
  void Update() override;

 private:
  // How far the content may still move: [lo, hi] per axis, canvas units.
  void Range(Vec2& lo, Vec2& hi) const;
  Vec2 velocity_{0, 0};
  bool dragging_ = false;
  double last_drag_time_ = 0;
};

}  // namespace ve
