/*
 * Checks UI layout by arithmetic: each test builds a few rects on a 720 x 1280 canvas, changes the
 * screen, the anchors or the transform, and compares the resulting rects with numbers worked out
 * by hand. Canvas coordinates start at the bottom left with y up, while screen pixels start at the
 * top left with y down. Some tests read WorldRect straight after a change; those that look at the
 * transform, the group alpha or the node list call LayoutAll first.
 */
#include "ui_fixture.h"

namespace ve {
namespace {
using testing_ui::ExpectRect;
using testing_ui::UiFixture;

TEST_F(UiFixture, CanvasScalerMatchesHeight) {
  struct Case { Vec2 screen; float scale; Vec2 size; };
  // The scale is screen height / 1280 and the canvas width is screen width / scale: 2048 / 1280 =
  // 1.6, and 1536 / 1.6 = 960.
  const Case cases[] = {
      {{720, 1280}, 1.0f, {720, 1280}},
      {{1080, 1920}, 1.5f, {720, 1280}},
      {{1080, 2340}, 2340.0f / 1280, {1080 / (2340.0f / 1280), 1280}},  // tall phone: narrower canvas
      {{1536, 2048}, 1.6f, {960, 1280}},                                // tablet: wider canvas
      {{450, 800}, 0.625f, {720, 1280}},
  };
  for (const auto& c : cases) {
    ui.SetScreenSize(c.screen);
    EXPECT_NEAR(canvas->scaleFactor(), c.scale, 1e-4f);
    EXPECT_NEAR(canvas->size().x, c.size.x, 0.01f);
    EXPECT_NEAR(canvas->size().y, c.size.y, 0.01f);
  }
  // Screen <-> canvas: y flips, units scale.
  ui.SetScreenSize({1080, 1920});
  EXPECT_EQ(canvas->ScreenToCanvas({0, 1920}), (Vec2{0, 0}));
  EXPECT_EQ(canvas->ScreenToCanvas({540, 0}), (Vec2{360, 1280}));
  EXPECT_EQ(canvas->CanvasToScreen({360, 1280}), (Vec2{540, 0}));
}

TEST_F(UiFixture, AnchoredLayoutFollowsTheScreenShape) {
  // A title bar across the top, a corner badge and a centred panel.
  GameObject& bar = e.CreateObject("Bar", canvas_obj);
  auto& bar_rt = bar.AddComponent<RectTransform>();
  // Anchors apart in x and equal in y: the width follows the parent plus sizeDelta.x, while the
  // height is sizeDelta.y itself.
  bar_rt.SetAnchors({0, 1}, {1, 1});
  bar_rt.pivot = {0.5f, 1};
  bar_rt.sizeDelta = {-40, 120};  // 20 margin each side
  bar_rt.anchoredPosition = {0, -20};
  GameObject& badge = Box("Badge", {1, 1}, {-10, -10}, {80, 60});
  // With the pivot in its own top-right corner, the (-10, -10) offset is the gap between the two
  // corners.
  RT(badge).pivot = {1, 1};
  GameObject& panel = Box("Panel", {0.5f, 0.5f}, {0, 100}, {400, 300});
  GameObject& inner = e.CreateObject("Inner", &panel);
  // The order is left, bottom, right, top, so the width shrinks by 10 + 30 and the height by 20 +
  // 40.
  inner.AddComponent<RectTransform>().Stretch(10, 20, 30, 40);

  struct Case { Vec2 screen; float w; };
  const Case cases[] = {{{720, 1280}, 720}, {{1080, 2340}, 1080 / (2340.0f / 1280)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    ui.SetScreenSize(c.screen);
    ExpectRect(bar_rt.WorldRect(), {20, 1280 - 20 - 120, c.w - 40, 120});
    ExpectRect(RT(badge).WorldRect(), {c.w - 10 - 80, 1280 - 10 - 60, 80, 60});
    ExpectRect(RT(panel).WorldRect(), {c.w / 2 - 200, 640 + 100 - 150, 400, 300});
    ExpectRect(RT(inner).WorldRect(), {c.w / 2 - 200 + 10, 590 + 20, 400 - 40, 300 - 60});
    // Screen pixels: the badge hugs the top-right corner.
    const Rect px = RT(badge).ScreenRect();
    const float k = canvas->scaleFactor();
    // y runs down here, so the rect's y is its top edge, 10 canvas units below the screen's top.
    ExpectRect(px, {c.screen.x - 90 * k, 10 * k, 80 * k, 60 * k}, 0.05f);
  }
}

TEST_F(UiFixture, SetSizeAndRotationScaleAndCardTurn) {
  GameObject& holder = Box("Holder", {0.5f, 0.5f}, {0, 0}, {300, 200});
  GameObject& child = e.CreateObject("Child", &holder);
  auto& rt = child.AddComponent<RectTransform>();
  rt.SetAnchors({0, 0}, {0.5f, 1});
  rt.SetSize(100, 50);  // stretched anchors: sizeDelta takes the difference
  // The anchors span half of 300 by all of 200, so sizeDelta becomes (-50, -150).
  EXPECT_EQ(rt.sizeDelta, (Vec2{100 - 150, 50 - 200}));
  EXPECT_NEAR(rt.size().x, 100, 1e-3f);
  EXPECT_NEAR(rt.size().y, 50, 1e-3f);

  GameObject& card = Box("Card", {0.5f, 0.5f}, {0, 0}, {200, 100});
  card.transform().localEulerAngles.z = 90;
  // WorldRect is the upright box around the turned card: 100 x 200 about the centre (360, 640),
  // hence x = 360 - 50 and y = 640 - 100.
  ExpectRect(RT(card).WorldRect(), {310, 540, 100, 200});
  card.transform().localEulerAngles.z = 0;
  card.transform().localScale = {2, 1, 1};
  ExpectRect(RT(card).WorldRect(), {160, 590, 400, 100});
  // Turn about the vertical axis: narrowed by cos(y), edge-on at 90 degrees.
  card.transform().localScale = {1, 1, 1};
  card.transform().localEulerAngles.y = 60;
  ExpectRect(RT(card).WorldRect(), {310, 590, 100, 100});
  card.transform().localEulerAngles.y = 90;
  EXPECT_NEAR(RT(card).WorldRect().w, 0, 1e-3f);
  EXPECT_FALSE(RT(card).ContainsCanvasPoint({360, 640}));
}

TEST_F(UiFixture, MovingTheTransformMovesTheAnchoredPosition) {
  GameObject& a = Box("A", {0, 0}, {100, 100}, {50, 50});
  // Writes the anchored position into the transform, so that the later world move starts from a
  // placed element.
  ui.LayoutAll();
  EXPECT_EQ(a.transform().position().xy(), (Vec2{100, 100}));
  a.transform().SetPosition({150, 130, 0});  // a world move (tween) on a UI element
  ui.LayoutAll();
  EXPECT_EQ(RT(a).anchoredPosition, (Vec2{150, 130}));
  RT(a).SetAnchoredPosition({10, 20});
  // The pivot is the box's centre, so the corner is (10 - 25, 20 - 25).
  ExpectRect(RT(a).WorldRect(), {-15, -5, 50, 50});
}

TEST_F(UiFixture, GroupAlphaMultipliesDownTheTree) {
  GameObject& outer = Box("Outer", {0.5f, 0.5f}, {0, 0}, {400, 400});
  outer.AddComponent<CanvasGroup>(0.5f);
  GameObject& mid = Box("Mid", {0.5f, 0.5f}, {0, 0}, {300, 300}, &outer);
  GameObject& inner = Box("Inner", {0.5f, 0.5f}, {0, 0}, {200, 200}, &mid);
  inner.AddComponent<CanvasGroup>(0.5f);
  GameObject& leaf = Box("Leaf", {0.5f, 0.5f}, {0, 0}, {100, 100}, &inner);
  ui.LayoutAll();
  EXPECT_FLOAT_EQ(RT(outer).laid().alpha, 0.5f);
  EXPECT_FLOAT_EQ(RT(mid).laid().alpha, 0.5f);
  // 0.5 from Outer times 0.5 from Inner; Mid has no group and passes its parent's alpha on.
  EXPECT_FLOAT_EQ(RT(leaf).laid().alpha, 0.25f);
  // A hidden object drops out of the draw list with its subtree.
  mid.SetActive(false);
  ui.LayoutAll();
  // Outer alone remains: Inner and Leaf are still active themselves but sit under the hidden Mid.
  EXPECT_EQ(canvas->nodes().size(), 1u);
}

}  // namespace
}  // namespace ve
