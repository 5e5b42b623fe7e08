// A bare engine with the UI service on a fixed screen, no renderer needed
// for layout and input.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/engine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui.h"
#include "engine/ui/widgets.h"

namespace ve::testing_ui {

// A plain hit area: raycast target that answers nothing.
class HitBox : public UiElement {
 public:
  bool IsRaycastTarget() const override { return true; }
};

struct UiFixture : ::testing::Test {
  Engine e;
  UI ui;
  GameObject* canvas_obj = nullptr;
  Canvas* canvas = nullptr;

  void SetUp() override {
    e.log().SetQuiet(true);
    ui.Attach(e);
    ui.SetScreenSize({720, 1280});
    canvas_obj = &e.CreateObject("Canvas");
    canvas = &canvas_obj->AddComponent<Canvas>();
  }
  GameObject& Box(const char* name, Vec2 anchor, Vec2 pos, Vec2 size, GameObject* parent = nullptr) {
    GameObject& o = e.CreateObject(name, parent ? parent : canvas_obj);
    o.AddComponent<RectTransform>(anchor, pos, size);
    return o;
  }
  RectTransform& RT(GameObject& o) { return *o.GetComponent<RectTransform>(); }
  // Screen pixel of a canvas point (y up -> y down).
  Vec2 Px(Vec2 canvas_pt) const { return canvas->CanvasToScreen(canvas_pt); }
  void Tap(Vec2 canvas_pt) {
    ui.PointerDown(0, Px(canvas_pt));
    ui.PointerUp(0, Px(canvas_pt));
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) e.Frame(1.0 / 120);
  }
};

inline void ExpectRect(const Rect& got, const Rect& want, float eps = 0.01f) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
  EXPECT_NEAR(got.w, want.w, eps);
  EXPECT_NEAR(got.h, want.h, eps);
}

}  // namespace ve::testing_ui
