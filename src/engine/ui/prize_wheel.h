// Prize wheel: N slices with values, labels and colours. A tap spins it
// with a random strength, a flick spins it in the flick's direction with
// the flick's speed (give or take a random share); it decelerates to a stop
// and reports the slice under the pointer arrow (at the top) through
// onStopped(value, index). Spin(strength) starts it from code and tests.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/render/text.h"
#include "engine/ui/element.h"

namespace ve {

struct WheelSlice {
  int value = 0;
  std::string label;
  Color color{1, 1, 1, 1};
};

class PrizeWheel : public UiElement {
 public:
  std::vector<WheelSlice> slices;
  float minSpeed = 540;      // degrees per second at strength 0
  float maxSpeed = 1260;     // at strength 1
  float deceleration = 300;  // degrees per second squared
  bool interactable = true;
  Color rimColor{1, 1, 1, 1};
  Color hubColor{0.16f, 0.14f, 0.28f, 1};
  Color pointerColor{1, 0.84f, 0.25f, 1};
  Color labelColor{1, 1, 1, 1};
  int labelFontSize = 30;
  std::function<void(int value, int index)> onStopped;

  // strength 0..1; a positive direction turns clockwise.
  void Spin(float strength, int direction = 1);
  bool spinning() const { return speed_ > 0; }
  // Clockwise rotation of the wheel in degrees, 0..360.
  float angle() const { return angle_; }
  void SetAngle(float deg);
  // The slice under the pointer arrow now.
  int IndexUnderPointer() const;
  // Index of the slice the last spin stopped on (-1 before any).
  int lastIndex() const { return last_index_; }

  bool IsRaycastTarget() const override { return true; }
  bool WantsPress() const override { return true; }
  bool WantsDrag() const override { return true; }
  void OnPointerDown(const PointerEvent& ev) override;
  void OnPointerUp(const PointerEvent& ev) override;
  void OnBeginDrag(const PointerEvent& ev) override;
  void OnDrag(const PointerEvent& ev) override;
  void OnEndDrag(const PointerEvent& ev) override;
  void Update() override;
  void Draw(UiDrawContext& ctx) override;
  void OnDestroy() override;

 private:
  float PointerAngle(Vec2 canvas_pos) const;  // clockwise from up, degrees
  float speed_ = 0;   // degrees per second
  int dir_ = 1;
  float angle_ = 0;
  int last_index_ = -1;
  bool dragged_ = false;
  float drag_angle_ = 0;
  float flick_speed_ = 0;  // degrees per second, signed clockwise
  double last_drag_time_ = 0;
  void Disc(UiDrawContext& ctx, Vec2 c, float radius, Color col, int segs);
  std::vector<TextLabel> labels_;
  std::vector<Renderer::Vertex> verts_;  // scratch, reused every frame
};

}  // namespace ve
