#include "engine/tween/tweens.h"
#include "engine/ui/alerts.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/graphics.h"
#include "engine/ui/prize_wheel.h"
#include "engine/ui/ui_tweens.h"
#include "ui_fixture.h"

namespace ve {
namespace {
using testing_ui::UiFixture;

struct TweenUi : UiFixture {
  Tweens tweens{128};
  void SetUp() override {
    UiFixture::SetUp();
    tweens.Attach(e);
  }
  void Run(double sec) { Frames(static_cast<int>(std::lround(sec * 120))); }
};

TEST_F(TweenUi, TextRevealCountsVisibleCharactersOnly) {
  GameObject& o = Box("Label", {0.5f, 0.5f}, {0, 0}, {400, 60});
  // 20 visible characters; the tags are not counted and never cut.
  auto& t = o.AddComponent<Text>("<b>Hello</b> <color=#FF0000>world</color>, friends");
  ASSERT_EQ(t.VisibleCharacterCount(), 20);
  TypeIn(tweens, t, 1.0f);
  EXPECT_EQ(t.maxVisibleCharacters, 0);  // nothing before it begins
  Run(0.5);
  EXPECT_EQ(t.maxVisibleCharacters, 10);
  Run(0.6);
  EXPECT_EQ(t.maxVisibleCharacters, -1);  // all, also after a later text change
  RevealToEmpty(tweens, t, 1.0f).SetDelay(0.2f);
  Run(0.7);
  EXPECT_EQ(t.maxVisibleCharacters, 10);
  Run(0.6);
  EXPECT_EQ(t.maxVisibleCharacters, 0);
}

TEST_F(TweenUi, AnchoredMoveResizeFadeAndGroupFade) {
  GameObject& o = Box("Panel", {0, 0}, {0, 0}, {100, 50});
  auto& img = o.AddComponent<Image>(Color{1, 0, 0, 1});
  auto& group = o.AddComponent<CanvasGroup>();
  AnchoredMove(tweens, RT(o), {200, 100}, 1.0f).SetEase(Ease::Linear);
  Resize(tweens, RT(o), {300, 150}, 1.0f).SetEase(Ease::InQuad);
  Fade(tweens, img, 0.0f, 1.0f).SetEase(Ease::Linear);
  Fade(tweens, group, 0.5f, 2.0f);
  ColorTo(tweens, img, Color{0, 0, 1, 0}, 1.0f).SetDelay(1.0f).SetEase(Ease::Linear);
  Run(0.5);
  EXPECT_NEAR(RT(o).anchoredPosition.x, 100, 0.01f);
  EXPECT_NEAR(RT(o).anchoredPosition.y, 50, 0.01f);
  EXPECT_NEAR(RT(o).size().x, 100 + 200 * 0.25f, 0.01f);
  EXPECT_NEAR(img.color.a, 0.5f, 0.01f);
  Run(2.0);
  EXPECT_EQ(RT(o).anchoredPosition, (Vec2{200, 100}));
  EXPECT_EQ(RT(o).size(), (Vec2{300, 150}));
  EXPECT_EQ(img.color, (Color{0, 0, 1, 0}));
  EXPECT_EQ(group.alpha, 0.5f);
}

TEST_F(TweenUi, AnchoredShakeReturnsAndTweensDieWithTheElement) {
  e.random().Seed(11);
  GameObject& o = Box("Badge", {1, 1}, {-40, -30}, {80, 40});
  ShakeAnchored(tweens, RT(o), 0.6f, {10, 6}, 14);
  Run(0.2);
  EXPECT_NE(RT(o).anchoredPosition, (Vec2{-40, -30}));
  Run(0.5);
  EXPECT_EQ(RT(o).anchoredPosition, (Vec2{-40, -30}));
  // A rotate through the generic tweens turns the element's rect.
  tweens.Rotate(o, 90, 0.5f);
  Run(0.6);
  EXPECT_NEAR(RT(o).WorldRect().w, 40, 0.01f);
  AnchoredMove(tweens, RT(o), {0, 0}, 1.0f);
  e.Destroy(o);
  Run(0.1);
  EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(UiFixture, WheelReportsTheSliceUnderThePointer) {
  e.random().Seed(5);
  GameObject& o = Box("Wheel", {0.5f, 0.5f}, {0, 0}, {400, 400});
  auto& wheel = o.AddComponent<PrizeWheel>();
  const int values[] = {10, 20, 50, 100, 5, 25};
  for (int v : values) wheel.slices.push_back({v, std::to_string(v), kWhite});
  // Slice i runs clockwise from the top; turning the wheel clockwise by
  // one slice brings the previous slice under the arrow.
  struct Case { float angle; int index; };
  const Case cases[] = {{0, 0}, {1, 5}, {59, 5}, {61, 4}, {-30, 0}, {-61, 1}, {359, 0}, {180, 3}};
  for (const auto& c : cases) {
    wheel.SetAngle(c.angle);
    EXPECT_EQ(wheel.IndexUnderPointer(), c.index) << c.angle;
  }
  int got_value = -1, got_index = -1, calls = 0;
  wheel.onStopped = [&](int v, int i) { got_value = v; got_index = i; ++calls; };
  for (float strength : {0.0f, 0.37f, 1.0f}) {
    calls = 0;
    wheel.Spin(strength);
    Frames(120 * 8);
    ASSERT_FALSE(wheel.spinning());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got_index, wheel.IndexUnderPointer());
    EXPECT_EQ(got_value, values[got_index]);
  }
  // A tap spins it; a tap while spinning does nothing more.
  Tap({360, 640});
  EXPECT_TRUE(wheel.spinning());
  Frames(120 * 8);
  EXPECT_FALSE(wheel.spinning());
  // A flick spins it the way it was thrown.
  ui.PointerDown(0, Px({360 + 150, 640}));
  for (int i = 1; i <= 6; ++i) {
    e.Frame(1.0 / 120);
    ui.PointerMove(0, Px({360 + 150, 640 - i * 30.0f}));  // clockwise on the right side
  }
  ui.PointerUp(0, Px({360 + 150, 640 - 180}));
  EXPECT_TRUE(wheel.spinning());
}

TEST_F(UiFixture, DropdownOpensOverTheUiAndPicks) {
  GameObject& o = Box("Drop", {0.5f, 0.5f}, {0, 200}, {400, 60});
  o.AddComponent<Image>();
  auto& dd = o.AddComponent<Dropdown>();
  dd.options = {"Easy", "Normal", "Hard"};
  int changed = -1;
  dd.onValueChanged = [&](int v) { changed = v; };
  GameObject& later = Box("Later", {0.5f, 0.5f}, {0, 0}, {720, 1280});  // drawn above the drop-down
  int later_clicks = 0;
  later.AddComponent<Button>().AddListener([&] { ++later_clicks; });
  dd.Show();
  ASSERT_TRUE(dd.expanded());
  Frames(1);
  // The list sits above the later sibling and takes the tap.
  const Vec2 item = RT(*dd.Item(2)).WorldRect().Center();
  Tap(item);
  Frames(1);
  EXPECT_EQ(dd.value(), 2);
  EXPECT_EQ(changed, 2);
  EXPECT_FALSE(dd.expanded());
  EXPECT_EQ(later_clicks, 0);
  // A tap outside closes it without a choice.
  dd.Show();
  Frames(1);
  Tap({20, 20});
  Frames(1);
  EXPECT_FALSE(dd.expanded());
  EXPECT_EQ(dd.value(), 2);
  EXPECT_EQ(later_clicks, 0);
  dd.SetValue(99);
  EXPECT_EQ(dd.value(), 2);
}

// The list is made once and shown again on each opening; new options make
// a new one.
TEST_F(UiFixture, DropdownReusesItsListUntilTheOptionsChange) {
  GameObject& o = Box("Drop", {0.5f, 0.5f}, {0, 200}, {400, 60});
  auto& dd = o.AddComponent<Dropdown>();
  dd.options = {"Easy", "Normal", "Hard"};
  Frames(1);
  const size_t objects = e.ObjectCount();
  dd.Show();
  GameObject* first = dd.Item(1);
  ASSERT_NE(first, nullptr);
  dd.Hide();
  EXPECT_EQ(dd.Item(1), nullptr) << "no rows while closed";
  Frames(1);
  dd.SetValue(1);
  dd.Show();
  EXPECT_EQ(dd.Item(1), first);
  EXPECT_EQ(e.ObjectCount(), objects);
  EXPECT_TRUE(first->FindChild("Label")->GetComponent<Text>()->bold) << "the chosen row shows bold";
  EXPECT_FALSE(dd.Item(0)->FindChild("Label")->GetComponent<Text>()->bold);
  dd.Hide();
  Frames(1);
  dd.options = {"A", "B", "C", "D"};
  dd.Show();
  ASSERT_NE(dd.Item(3), nullptr);
  EXPECT_EQ(dd.Item(3)->FindChild("Label")->GetComponent<Text>()->text, "D");
  dd.Hide();
  Frames(1);  // the old list is gone at the end of its frame
  EXPECT_EQ(e.ObjectCount(), objects + 2);  // one row more, each with its label
  // Going with its owner, the list leaves nothing behind.
  e.Destroy(o);
  Frames(1);
  EXPECT_EQ(e.FindAny("DropdownList"), nullptr);
  EXPECT_EQ(e.FindAny("DropdownBlocker"), nullptr);
}

TEST(Alerts, OneAtATimeInOrderWithButtonIndices) {
  Engine e;
  e.log().SetQuiet(true);
  Alerts alerts;
  alerts.Attach(e);
  std::vector<std::pair<std::string, int>> log;
  EXPECT_EQ(alerts.Current(), nullptr);
  EXPECT_FALSE(alerts.Press(0));
  alerts.Show("Network error", "Try later", {"Try again", "Cancel"}, [&](int i) { log.push_back({"net", i}); });
  alerts.Show("Saved", "Your photo is in the gallery", {"OK"}, [&](int i) { log.push_back({"saved", i}); });
  alerts.Show("No buttons given", "", {}, nullptr);
  ASSERT_EQ(alerts.Count(), 3u);
  ASSERT_NE(alerts.Current(), nullptr);
  EXPECT_EQ(alerts.Current()->title, "Network error");
  EXPECT_EQ(alerts.Current()->buttons, (std::vector<std::string>{"Try again", "Cancel"}));
  EXPECT_FALSE(alerts.Press(2));  // no third button: nothing happens
  EXPECT_EQ(alerts.Count(), 3u);
  EXPECT_TRUE(alerts.Press(1));
  EXPECT_EQ(alerts.Current()->title, "Saved");
  // A handler that shows another alert queues it behind the waiting ones.
  alerts.Current();
  EXPECT_TRUE(alerts.Press(0));
  EXPECT_EQ(alerts.Current()->buttons, (std::vector<std::string>{"OK"}));  // always closable
  EXPECT_TRUE(alerts.Press(0));
  EXPECT_EQ(alerts.Count(), 0u);
  EXPECT_EQ(log, (std::vector<std::pair<std::string, int>>{{"net", 1}, {"saved", 0}}));

  alerts.Show("First", "", {"Retry", "Quit"}, [&](int i) {
    if (i == 0) alerts.Show("Again", "", {"OK"});
  });
  alerts.Show("Second", "", {"OK"});
  alerts.Press(0);
  EXPECT_EQ(alerts.Current()->title, "Second");
  alerts.Press(0);
  EXPECT_EQ(alerts.Current()->title, "Again");
}

TEST_F(UiFixture, AlertBackdropSwallowsInputAndCancelsAPress) {
  Alerts alerts;
  alerts.Attach(e);
  GameObject& b = Box("Btn", {0.5f, 0.5f}, {0, 0}, {300, 300});
  int clicks = 0;
  b.AddComponent<Button>().AddListener([&] { ++clicks; });
  ui.PointerDown(0, Px({360, 640}));
  alerts.Show("Hi", "there");  // opens mid-press
  ui.PointerUp(0, Px({360, 640}));
  EXPECT_EQ(clicks, 0);
  Tap({360, 640});
  EXPECT_EQ(clicks, 0);
  alerts.Press(0);
  Tap({360, 640});
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace ve

namespace ve {
namespace {
using testing_ui::UiFixture;

float Turned(float from, float to) {
  float d = std::fmod(to - from + 540.0f, 360.0f) - 180.0f;
  return d;
}

TEST_F(UiFixture, WheelFlickBothWaysAndASlowTurnIsNoSpin) {
  e.random().Seed(9);
  GameObject& o = Box("Wheel", {0.5f, 0.5f}, {0, 0}, {400, 400});
  auto& wheel = o.AddComponent<PrizeWheel>();
  const int values[] = {10, 20, 50, 100, 5, 25, 70, 1};
  for (int v : values) wheel.slices.push_back({v, std::to_string(v), kWhite});
  int got = -1, calls = 0;
  wheel.onStopped = [&](int v, int) { got = v; ++calls; };
  // On the right side, a throw down the screen turns clockwise, one up the
  // screen counter-clockwise (canvas y is up).
  for (int dir : {1, -1}) {
    calls = 0;
    ui.PointerDown(0, Px({360 + 150, 640}));
    for (int i = 1; i <= 6; ++i) {
      e.Frame(1.0 / 120);
      ui.PointerMove(0, Px({360 + 150, 640 - dir * i * 30.0f}));
    }
    ui.PointerUp(0, Px({360 + 150, 640 - dir * 180.0f}));
    ASSERT_TRUE(wheel.spinning()) << dir;
    const float before = wheel.angle();
    Frames(1);
    EXPECT_GT(Turned(before, wheel.angle()) * dir, 0.0f) << "spins the way it was thrown: " << dir;
    Frames(120 * 10);
    ASSERT_FALSE(wheel.spinning());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, values[wheel.IndexUnderPointer()]);
    EXPECT_EQ(wheel.lastIndex(), wheel.IndexUnderPointer());
  }
  // Turning it by hand and holding still before letting go is no flick:
  // the wheel stays where the finger left it.
  wheel.SetAngle(0);
  calls = 0;
  ui.PointerDown(0, Px({360 + 150, 640}));
  e.Frame(1.0 / 120);
  ui.PointerMove(0, Px({360, 640 - 150}));  // a quarter turn clockwise
  Frames(30);
  ui.PointerUp(0, Px({360, 640 - 150}));
  EXPECT_FALSE(wheel.spinning());
  EXPECT_NEAR(wheel.angle(), 90.0f, 0.5f);
  Frames(60);
  EXPECT_EQ(calls, 0);
}

TEST_F(UiFixture, DropdownOpensOnATapOfItsOwn) {
  GameObject& o = Box("Drop", {0.5f, 0.5f}, {0, 0}, {400, 60});
  auto& dd = o.AddComponent<Dropdown>();
  dd.options = {"Red", "Green", "Blue", "Gold"};
  int changed = -1;
  dd.onValueChanged = [&](int v) { changed = v; };
  Frames(1);
  Tap({360, 640});
  Frames(1);
  ASSERT_TRUE(dd.expanded());
  Tap(RT(*dd.Item(3)).WorldRect().Center());
  Frames(1);
  EXPECT_FALSE(dd.expanded());
  EXPECT_EQ(dd.value(), 3);
  EXPECT_EQ(changed, 3);
  // Open again and tap the closed field's place: the list closes, no choice.
  Tap({360, 640});
  Frames(1);
  ASSERT_TRUE(dd.expanded());
  changed = -1;
  Tap({360, 40});
  Frames(1);
  EXPECT_FALSE(dd.expanded());
  EXPECT_EQ(changed, -1);
  // Disabled: a tap does nothing.
  dd.interactable = false;
  Tap({360, 640});
  Frames(1);
  EXPECT_FALSE(dd.expanded());
}

TEST_F(UiFixture, CardTurnedAboutTheVerticalAxisDrawsNarrowed) {
  auto r = MakeSoftwareRenderer(720, 1280);
  GameObject& card = Box("Card", {0.5f, 0.5f}, {0, 0}, {200, 100});
  card.AddComponent<Image>(Color{1, 0, 0, 1});
  auto red_at = [&](int x, int y) {
    uint8_t px[4] = {};
    r->ReadPixel(x, y, px);
    return px[0] > 200 && px[1] < 40;
  };
  auto draw = [&] {
    ui.LayoutAll();
    r->BeginFrame(Color{0, 0, 0, 1});
    ui.Draw(*r);
    r->EndFrame();
  };
  draw();
  EXPECT_TRUE(red_at(270, 640));
  EXPECT_TRUE(red_at(450, 640));
  // At 60 degrees the card shows half its width, about its centre.
  card.transform().localEulerAngles.y = 60;
  draw();
  EXPECT_TRUE(red_at(360, 640));
  EXPECT_TRUE(red_at(315, 640));
  EXPECT_TRUE(red_at(405, 640));
  EXPECT_FALSE(red_at(300, 640));
  EXPECT_FALSE(red_at(420, 640));
  // Edge-on it draws nothing.
  card.transform().localEulerAngles.y = 90;
  draw();
  EXPECT_FALSE(red_at(360, 640));
  // Past edge-on it turns back into view (its back face).
  card.transform().localEulerAngles.y = 180;
  draw();
  EXPECT_TRUE(red_at(270, 640));
  EXPECT_TRUE(red_at(450, 640));
}

}  // namespace
}  // namespace ve
