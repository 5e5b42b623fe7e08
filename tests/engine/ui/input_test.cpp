#include "ui_fixture.h"

namespace ve {
namespace {
using testing_ui::HitBox;
using testing_ui::UiFixture;

TEST_F(UiFixture, TopmostElementTakesThePointer) {
  GameObject& back = Box("Back", {0.5f, 0.5f}, {0, 0}, {400, 400});
  back.AddComponent<HitBox>();
  GameObject& front = Box("Front", {0.5f, 0.5f}, {100, 0}, {200, 200});  // later sibling: above
  front.AddComponent<HitBox>();
  GameObject& child = Box("Child", {0.5f, 0.5f}, {0, 0}, {50, 50}, &back);  // child of the lower one
  child.AddComponent<HitBox>();
  GameObject& nohit = Box("Decor", {0.5f, 0.5f}, {0, 0}, {800, 800});  // no raycast target
  (void)nohit;
  ui.LayoutAll();
  struct Case { Vec2 at; GameObject* want; };
  const Case cases[] = {
      {{360, 640}, &front},  // on front's left edge: front is a later sibling, above back's child
      {{345, 640}, &child},
      {{300, 640}, &back},
      {{450, 640}, &front},  // overlap of back and front
      {{500, 800}, &back},
      {{10, 10}, nullptr},
  };
  for (const auto& c : cases) {
    RectTransform* hit = ui.HitTest(Px(c.at));
    EXPECT_EQ(hit ? &hit->gameObject() : nullptr, c.want) << c.at.x << "," << c.at.y;
  }
  // Hidden and see-through elements take nothing; the one below gets it.
  front.SetActive(false);
  ui.LayoutAll();
  EXPECT_EQ(&ui.HitTest(Px({450, 640}))->gameObject(), &back);
  front.SetActive(true);
  auto& g = front.AddComponent<CanvasGroup>(0.0f);
  ui.LayoutAll();
  EXPECT_EQ(&ui.HitTest(Px({450, 640}))->gameObject(), &back);
  g.blocksAtZeroAlpha = true;  // an invisible shield, when asked for
  ui.LayoutAll();
  EXPECT_EQ(&ui.HitTest(Px({450, 640}))->gameObject(), &front);
  g.alpha = 1;
  g.blocksRaycasts = false;
  ui.LayoutAll();
  EXPECT_EQ(&ui.HitTest(Px({450, 640}))->gameObject(), &back);
}

TEST_F(UiFixture, HigherSortOrderCanvasIsOnTop) {
  GameObject& low = Box("Low", {0.5f, 0.5f}, {0, 0}, {400, 400});
  low.AddComponent<HitBox>();
  GameObject& c2 = e.CreateObject("Canvas2");
  auto& top = c2.AddComponent<Canvas>();
  GameObject& high = e.CreateObject("High", &c2);
  high.AddComponent<RectTransform>(Vec2{0.5f, 0.5f}, Vec2{0, 0}, Vec2{100, 100});
  high.AddComponent<HitBox>();
  ui.LayoutAll();
  EXPECT_EQ(&ui.HitTest(Px({360, 640}))->gameObject(), &high);
  top.sortOrder = -1;
  ui.LayoutAll();
  EXPECT_EQ(&ui.HitTest(Px({360, 640}))->gameObject(), &low);
}

TEST_F(UiFixture, ClickOnReleaseInsideOnly) {
  GameObject& b = Box("Btn", {0.5f, 0.5f}, {0, 0}, {200, 100});
  auto& btn = b.AddComponent<Button>();
  int clicks = 0;
  btn.AddListener([&] { ++clicks; });
  ui.PointerDown(0, Px({360, 640}));
  EXPECT_TRUE(btn.isPressed());
  EXPECT_EQ(clicks, 0);  // not on press
  ui.PointerUp(0, Px({380, 650}));
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(btn.isPressed());

  // A press that leaves the button does not click, even if it was inside at first.
  ui.PointerDown(0, Px({360, 640}));
  ui.PointerMove(0, Px({360, 900}));
  EXPECT_FALSE(btn.isPressed());
  EXPECT_EQ(RT(b).pressScale, 1.0f);  // pressed look gone while outside
  ui.PointerUp(0, Px({360, 900}));
  EXPECT_EQ(clicks, 1);

  // Leaving and coming back before release still clicks.
  ui.PointerDown(0, Px({360, 640}));
  ui.PointerMove(0, Px({360, 900}));
  ui.PointerMove(0, Px({370, 640}));
  EXPECT_TRUE(btn.isPressed());
  ui.PointerUp(0, Px({370, 640}));
  EXPECT_EQ(clicks, 2);

  // A press that began elsewhere and is released on the button is no click.
  ui.PointerDown(0, Px({100, 100}));
  ui.PointerUp(0, Px({360, 640}));
  EXPECT_EQ(clicks, 2);
}

TEST_F(UiFixture, DisabledButtonGreysOutAndSwallowsTheClick) {
  GameObject& under = Box("Under", {0.5f, 0.5f}, {0, 0}, {400, 400});
  int under_clicks = 0;
  under.AddComponent<Button>().AddListener([&] { ++under_clicks; });
  GameObject& b = Box("Btn", {0.5f, 0.5f}, {0, 0}, {200, 100});
  auto& btn = b.AddComponent<Button>();
  int clicks = 0;
  btn.AddListener([&] { ++clicks; });
  btn.interactable = false;
  Frames(1);
  EXPECT_EQ(RT(b).stateTint, btn.disabledTint);
  Tap({360, 640});
  btn.Click();
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(under_clicks, 0);  // the disabled button still covers what is below
  // A group that is not interactable disables the buttons inside it.
  btn.interactable = true;
  auto& g = b.AddComponent<CanvasGroup>();
  g.interactable = false;
  Tap({360, 640});
  EXPECT_EQ(clicks, 0);
  g.interactable = true;
  Tap({360, 640});
  EXPECT_EQ(clicks, 1);
  Frames(1);
  EXPECT_EQ(RT(b).stateTint, kWhite);
}

TEST_F(UiFixture, DragInsideScrollViewCancelsTheButtonPress) {
  GameObject& view = Box("View", {0.5f, 0.5f}, {0, 0}, {400, 300});
  auto& sv = view.AddComponent<ScrollView>();
  GameObject& content = e.CreateObject("Content", &view);
  auto& crt = content.AddComponent<RectTransform>();
  crt.SetAnchors({0, 1}, {1, 1});
  crt.pivot = {0.5f, 1};
  crt.sizeDelta = {0, 900};
  sv.content = &crt;
  GameObject& item = Box("Item", {0.5f, 1}, {0, -50}, {300, 80}, &content);
  int clicks = 0;
  item.AddComponent<Button>().AddListener([&] { ++clicks; });
  Frames(1);
  EXPECT_NEAR(sv.normalizedPosition(), 0.0f, 1e-4f);
  const Vec2 p = RT(item).WorldRect().Center();
  ui.PointerDown(0, Px(p));
  ui.PointerMove(0, Px(p + Vec2{0, 5}));  // under the threshold: still a press
  ui.PointerMove(0, Px(p + Vec2{0, 100}));
  ui.PointerUp(0, Px(p + Vec2{0, 100}));
  EXPECT_EQ(clicks, 0);
  EXPECT_NEAR(crt.anchoredPosition.y, 100, 0.01f);
  EXPECT_NEAR(sv.normalizedPosition(), 100.0f / 600, 1e-3f);
  // Bounds hold: a long drag past the end stops at the end.
  ui.PointerDown(0, Px({360, 640}));
  ui.PointerMove(0, Px({360, 640 + 2000}));
  ui.PointerUp(0, Px({360, 640 + 2000}));
  EXPECT_NEAR(sv.normalizedPosition(), 1.0f, 1e-4f);
  // Mouse wheel up scrolls back towards the start.
  ui.Scroll(Px({360, 640}), {0, 2});
  EXPECT_NEAR(crt.anchoredPosition.y, 600 - 2 * sv.scrollSensitivity, 0.01f);
  sv.SetNormalizedPosition(0.5f);
  EXPECT_NEAR(crt.anchoredPosition.y, 300, 0.01f);
  // Clipped: an item scrolled out of the view cannot be hit.
  ui.LayoutAll();
  EXPECT_EQ(ui.PressTargetAt(Px(RT(item).WorldRect().Center())), nullptr);
}

TEST_F(UiFixture, FlickKeepsScrollingThenSettles) {
  GameObject& view = Box("View", {0.5f, 0.5f}, {0, 0}, {400, 300});
  auto& sv = view.AddComponent<ScrollView>();
  view.AddComponent<testing_ui::HitBox>();
  RectTransform* content = nullptr;
  GameObject& c = e.CreateObject("Content", &view);
  content = &c.AddComponent<RectTransform>();
  content->SetAnchors({0, 1}, {1, 1});
  content->pivot = {0.5f, 1};
  content->sizeDelta = {0, 3000};
  sv.content = content;
  Frames(1);
  ui.PointerDown(0, Px({360, 600}));
  for (int i = 1; i <= 5; ++i) {
    e.Frame(1.0 / 120);
    ui.PointerMove(0, Px({360, 600 + i * 12.0f}));
  }
  ui.PointerUp(0, Px({360, 660}));
  const float at_release = content->anchoredPosition.y;
  EXPECT_NEAR(at_release, 60, 0.01f);
  Frames(12);
  const float later = content->anchoredPosition.y;
  EXPECT_GT(later, at_release + 20);  // kept going after the finger left
  Frames(120 * 6);
  EXPECT_EQ(sv.velocity(), (Vec2{0, 0}));  // and came to rest
  const float rest = content->anchoredPosition.y;
  Frames(10);
  EXPECT_EQ(content->anchoredPosition.y, rest);
  EXPECT_LE(rest, 2700.0f);
}

TEST_F(UiFixture, SliderFollowsPressAndDrag) {
  GameObject& s = Box("Slider", {0.5f, 0.5f}, {0, 0}, {400, 40});
  auto& slider = s.AddComponent<Slider>();
  GameObject& fill = e.CreateObject("Fill", &s);
  auto& frt = fill.AddComponent<RectTransform>();
  frt.Stretch();
  slider.fillRect = &frt;
  slider.minValue = 0;
  slider.maxValue = 10;
  slider.wholeNumbers = true;
  float seen = -1;
  slider.onValueChanged = [&](float v) { seen = v; };
  ui.PointerDown(0, Px({160 + 100, 640}));  // a quarter along
  EXPECT_EQ(slider.value(), 3.0f);           // 2.5 rounds to whole numbers
  ui.PointerMove(0, Px({160 + 400, 640}));
  ui.PointerMove(0, Px({900, 640}));         // past the end: clamped
  ui.PointerUp(0, Px({900, 640}));
  EXPECT_EQ(slider.value(), 10.0f);
  EXPECT_EQ(seen, 10.0f);
  EXPECT_EQ(frt.anchorMax.x, 1.0f);
  slider.SetValue(-5);
  EXPECT_EQ(slider.value(), 0.0f);
}

TEST_F(UiFixture, PointerHandlerAndOverlayCapture) {
  GameObject& pad = Box("Pad", {0.5f, 0.5f}, {0, 0}, {400, 400});
  auto& ph = pad.AddComponent<PointerHandler>();
  int downs = 0, ups = 0, drags = 0;
  ph.onDown = [&](const PointerEvent&) { ++downs; };
  ph.onUp = [&](const PointerEvent&) { ++ups; };
  ph.onDrag = [&](const PointerEvent&) { ++drags; };
  ui.PointerDown(0, Px({360, 640}));
  ui.PointerMove(0, Px({360, 700}));
  ui.PointerUp(0, Px({360, 700}));
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(drags, 1);

  struct Shield : UiOverlay {
    bool on = true;
    int seen = 0;
    bool CapturesInput() const override { return on; }
    void OnOverlayPointer(PointerPhase, Vec2) override { ++seen; }
  } shield;
  ui.AddOverlay(&shield);
  Tap({360, 640});
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(shield.seen, 2);
  shield.on = false;
  Tap({360, 640});
  EXPECT_EQ(downs, 2);
  ui.RemoveOverlay(&shield);
}

TEST_F(UiFixture, TwoFingersPressTwoButtonsAtOnce) {
  GameObject& a = Box("A", {0.25f, 0.5f}, {0, 0}, {200, 200});
  GameObject& b = Box("B", {0.75f, 0.5f}, {0, 0}, {200, 200});
  int ca = 0, cb = 0;
  a.AddComponent<Button>().AddListener([&] { ++ca; });
  b.AddComponent<Button>().AddListener([&] { ++cb; });
  ui.PointerDown(1, Px({180, 640}));
  ui.PointerDown(2, Px({540, 640}));
  ui.PointerUp(2, Px({540, 640}));
  ui.PointerUp(1, Px({180, 640}));
  EXPECT_EQ(ca, 1);
  EXPECT_EQ(cb, 1);
}

}  // namespace
}  // namespace ve
