/*
 * Builds one demonstration page of the UI toolkit in code: a canvas, a 720-wide page centred on
 * it, and cards at fixed heights holding buttons, images, controls, a list, a prize wheel and
 * text. BuildShowcase creates the objects first and then hands pointers to the moving ones to a
 * ShowcaseDriver on the canvas, whose coroutines and tween keep them going. The pictures are
 * computed pixel by pixel at build time. Without a Renderer the images get no texture, and without
 * a Tweens service the page is still built but its looping animations do not run.
 */
#include "app/showcase/showcase.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/render/renderer.h"
#include "engine/tween/tweens.h"
#include "engine/ui/builder.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/prize_wheel.h"
#include "engine/ui/ui_tweens.h"
#include "widgets/style.h"

namespace ve {

namespace {

using namespace vellora::style::showcase;

constexpr float kMargin = 24;
constexpr float kPageW = 720;

// Shows the front face while the card faces the viewer, the back otherwise.
class FlipFaces : public Component {
 public:
  GameObject* front = nullptr;
  GameObject* back = nullptr;
  void LateUpdate() override {
    // The cosine of the yaw is positive within 90 degrees of facing forward, however the angle is
    // written: 60 gives 0.5 (front), 120 gives -0.5 (back), and 350 and -10 give the same answer.
    const bool facing = std::cos(transform().localEulerAngles.y * kDegToRad) >= 0;
    // SetActive is called only when the state has to change, so most frames cost two comparisons.
    if (front && front->activeSelf() != facing) front->SetActive(facing);
    if (back && back->activeSelf() == facing) back->SetActive(!facing);
  }
};

// The looping demonstrations: type-in text, a shaking badge, a progress bar.
class ShowcaseDriver : public Component {
 public:
  // BuildShowcase fills these in. typeText and badge must be set before the loops run, as they are
  // dereferenced unchecked; progress and progressLabel may stay null.
  Text* typeText = nullptr;
  RectTransform* badge = nullptr;
  Image* progress = nullptr;
  Text* progressLabel = nullptr;
  // The percentage the label shows now. No real percentage is -1, so the first SetProgress writes
  // the label even at 0%.
  int progressShown = -1;

  void Start() override {
    if (!engine().Get<Tweens>()) {
      engine().log().Warn("Showcase: no Tweens service; animations stay still");
      return;
    }
    // The longest text, "Downloading 100%", has 16 characters, so with this room the label can be
    // rewritten during the loop without allocating.
    if (progressLabel) progressLabel->text.reserve(32);
    StartSequence("TypeLoop", TypeLoop());
    StartSequence("ShakeLoop", ShakeLoop());
    // Not null here, because the check at the top has already returned. The tween's callback keeps
    // `this`, so the driver has to live as long as the tween runs.
    Tweens& tw = *engine().Get<Tweens>();
    if (progress)
      tw.Value(progress->gameObject(), 0.0f, 1.0f, 4.0f, [this](float v) { SetProgress(v); })
          .SetEase(Ease::InOutSine)
          .SetLoops(-1, LoopType::Restart);
  }

  // Takes v from 0 to 1. The bar starts at 6% so that it is never quite empty, while the label
  // shows v itself: at v = 0.5 the bar is filled to 0.53 and the label reads 50%.
  void SetProgress(float v) {
    progress->fillAmount = 0.06f + 0.94f * v;
    const int pct = static_cast<int>(std::lround(v * 100));
    // Re-rasterise the label only when the number changes.
    if (progressLabel && pct != progressShown) {
      progressShown = pct;
      // Formatted in place: the label's text has room from Start.
      char buf[32];
      std::snprintf(buf, sizeof buf, "Downloading %d%%", pct);
      progressLabel->text.assign(buf);
    }
  }

  Seq TypeLoop() {
    // Never ends by itself. The co_await in each turn hands control back to the engine; without it
    // this loop would hang the frame.
    for (;;) {
      // The service is looked up again on each turn, so a turn without it just waits. The typing
      // is not awaited: the loop's pace comes from the Wait alone, which must be longer than the
      // typing for the full line to be readable.
      if (auto* tw = engine().Get<Tweens>()) TypeIn(*tw, *typeText, 2.4f);
      co_await Wait(4.5);
    }
  }
  Seq ShakeLoop() {
    for (;;) {
      // Waiting first leaves the badge still when the page comes up.
      co_await Wait(1.6);
      if (auto* tw = engine().Get<Tweens>()) ShakeAnchored(*tw, *badge, 0.7f, {7, 5}, 16, 70);
    }
  }
};

// Procedural pictures for the image row.
// An opaque n x n texture whose pixel (x, y) has the colour `colour(x, y)`.
template <class Colour>
TexturePtr Painted(Renderer& r, int n, Colour colour) {
  // Four bytes a pixel, row after row: with n = 128, pixel (2, 1) starts at byte (128 + 2) * 4 =
  // 520.
  std::vector<uint8_t> px(n * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const Color c = colour(x, y);
      uint8_t* p = &px[(y * n + x) * 4];
      // Channels must lie in 0 to 1, as nothing clamps them here. The cast cuts the fraction off,
      // so 0.5 becomes 127.
      p[0] = uint8_t(c.r * 255); p[1] = uint8_t(c.g * 255); p[2] = uint8_t(c.b * 255); p[3] = 255;
    }
  return r.CreateTexture(n, n, px.data());
}

TexturePtr MakeLandscape(Renderer& r, int n) {
  return Painted(r, n, [n](int x, int y) {
    const float u = x / float(n), v = y / float(n);
    Color c = Lerp(Color::Hex(0xFF9A6B), Color::Hex(0x6A4BC4), 1 - v);  // sky
    const float sun = std::hypot(u - 0.68f, v - 0.42f);
    if (sun < 0.14f) c = Color::Hex(0xFFE08A);
    const float hill1 = 0.70f + 0.07f * std::sin(u * 7.0f + 1.0f);
    const float hill2 = 0.80f + 0.05f * std::sin(u * 11.0f + 3.0f);
    if (v > hill1) c = Color::Hex(0x3B2E7A);
    if (v > hill2) c = Color::Hex(0x241C52);
    return c;
  });
}

// Works in coordinates centred on the picture, from -0.5 to 0.5, with later shapes covering
// earlier ones. The face ends at v = 0.12, just where the shoulders begin (0.42 - 0.3). The hair
// is a slightly larger disc cut off at v = -0.12, which keeps it above the eyes, whose tops reach
// about -0.09.
TexturePtr MakeAvatar(Renderer& r, int n) {
  return Painted(r, n, [n](int x, int y) {
    const float u = x / float(n) - 0.5f, v = y / float(n) - 0.5f;
    Color c = Lerp(Color::Hex(0x34D1B0), Color::Hex(0x2A7FD4), y / float(n));
    if (std::hypot(u, v + 0.08f) < 0.2f) c = Color::Hex(0xFFD9B8);                 // face
    // Scaling u by 0.8 stretches the disc sideways, to a half width of 0.3 / 0.8 = 0.375.
    if (std::hypot(u * 0.8f, v - 0.42f) < 0.3f) c = Color::Hex(0xFFD9B8);          // shoulders
    if (v < -0.12f && std::hypot(u, v + 0.1f) < 0.23f) c = Color::Hex(0x3A2A4A);   // hair
    if (std::hypot(u + 0.07f, v + 0.07f) < 0.022f || std::hypot(u - 0.07f, v + 0.07f) < 0.022f)
      c = Color::Hex(0x2A2040);  // eyes
    return c;
  });
}

TexturePtr MakePattern(Renderer& r, int n) {
  return Painted(r, n, [n](int x, int y) {
    // Integer division makes diagonal bands: x + y from 0 to 13 gives 0 (even, yellow), 14 to 27
    // gives 1 (orange). The band width is fixed in pixels, while the discs below scale with n.
    const bool stripe = ((x + y) / 14) % 2 == 0;
    Color c = stripe ? Color::Hex(0xFFC94A) : Color::Hex(0xFF8A4C);
    const float d = std::hypot(x - n * 0.5f, y - n * 0.5f) / n;
    if (d < 0.22f) c = Color::Hex(0xFFF4D6);
    // Must come after the larger disc, which would otherwise cover it and leave no ring.
    if (d < 0.12f) c = Color::Hex(0xFF5C8A);
    return c;
  });
}

// Adds a rounded panel at y below the page's top; what goes into it is placed relative to the
// panel. By default it spans the page less both margins, 720 - 48 = 672 wide.
GameObject& Card(Engine& e, GameObject& page, const char* name, float y, float h, float x = kMargin,
                 float w = kPageW - 2 * kMargin) {
  GameObject& c = ui::NewImage(e, name, page, ui::Top(x, y, w, h), kCard, 26);
  // The panel is only a backdrop, so it is kept from being a pointer target itself.
  c.GetComponent<Image>()->raycastTarget = false;
  return c;
}

void Label(Engine& e, GameObject& card, const char* text, float x = 22, float y = 14) {
  auto& t = ui::NewText(e, "Caption", card, ui::Top(x, y, 400, 30), text, 22, kMuted, TextAnchor::MiddleLeft, true);
  // Keeps a caption on one line even when it is wider than its 400 box.
  t.GetComponent<Text>()->wrap = false;
}

}  // namespace

// Expects a canvas-capable engine; Renderer and Tweens are optional and checked before use. The
// driver is added last because it needs pointers to objects made along the way.
void BuildShowcase(Engine& e) {
  Renderer* r = e.Get<Renderer>();
  GameObject& canvas = ui::NewCanvas(e, "ShowcaseCanvas");

  // Background over the whole canvas; the page is centred at 720 wide.
  GameObject& bg = ui::NewImage(e, "Background", canvas, ui::Fill(), kBgTop);
  bg.GetComponent<Image>()->raycastTarget = false;
  bg.GetComponent<Image>()->gradient = Image::Gradient::Vertical;
  bg.GetComponent<Image>()->gradientColor = kBgBottom;
  // The bar spans the whole canvas width; its texts stay on the page.
  GameObject& bar_bg = ui::NewImage(e, "TitleBar", canvas, {{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 118}}, kIndigo);
  bar_bg.GetComponent<Image>()->raycastTarget = false;
  bar_bg.GetComponent<Image>()->gradient = Image::Gradient::Horizontal;
  bar_bg.GetComponent<Image>()->gradientColor = kViolet;
  // Both horizontal anchors sit at the middle, so the width is a fixed 720; the vertical ones span
  // 0 to 1, so the height follows the canvas and the 0 adds nothing to it.
  GameObject& page = ui::NewElement(e, "Page", canvas, {{0.5f, 0}, {0.5f, 1}, {0.5f, 0.5f}, {0, 0}, {kPageW, 0}});

  // ---- title bar ----
  GameObject& bar = ui::NewElement(e, "TitleContent", page, ui::Top(0, 0, kPageW, 118));
  ui::NewText(e, "Title", bar, ui::Top(kMargin + 4, 22, 520, 48), "Widget Showcase", 40, kInk, TextAnchor::MiddleLeft, true);
  // The escapes are UTF-8 bytes. A hex escape swallows any hex digits that follow it, so the space
  // after each one is needed before a digit or a letter from A to F.
  ui::NewText(e, "Subtitle", bar, ui::Top(kMargin + 4, 70, 520, 30), "Vellora UI toolkit  \xC2\xB7  720 \xC3\x97 1280", 22,
              kInk.WithAlpha(0.8f), TextAnchor::MiddleLeft);
  GameObject& badge = ui::NewImage(e, "BadgeNew", bar, ui::Top(kPageW - kMargin - 96, 38, 96, 44), kPink, 22);
  ui::NewText(e, "Label", badge, ui::Fill(), "NEW", 22, kInk, TextAnchor::MiddleCenter, true);

  // ---- buttons ----
  GameObject& buttons = Card(e, page, "CardButtons", 138, 150);
  Label(e, buttons, "BUTTONS");
  // Shares the leftover width equally between and around the buttons: (672 - 3 * 196) / 4 = 21,
  // which puts them at 21, 238 and 455 and leaves 21 at the right.
  const float bw = 196, gap = (kPageW - 2 * kMargin - 3 * bw) / 4;
  GameObject& b_normal = ui::NewButton(e, "BtnNormal", buttons, ui::Top(gap, 56, bw, 76), "Normal", kIndigo, kInk, 22);
  GameObject& b_pressed =
      ui::NewButton(e, "BtnPressed", buttons, ui::Top(gap * 2 + bw, 56, bw, 76), "Pressed", kTeal, Color::Hex(0x0E2A26), 22);
  b_pressed.GetComponent<Button>()->ForcePressedLook(true);
  GameObject& b_disabled =
      ui::NewButton(e, "BtnDisabled", buttons, ui::Top(gap * 3 + bw * 2, 56, bw, 76), "Disabled", kPink, kInk, 22);
  b_disabled.GetComponent<Button>()->interactable = false;
  {
    Text* label = b_normal.FindChild("Label")->GetComponent<Text>();
    // The count is on the heap because it must outlive this function and because a lambda that is
    // not mutable cannot change its own copies, though it can change what a captured pointer
    // points to.
    auto count = std::make_shared<int>(0);
    b_normal.GetComponent<Button>()->AddListener([label, count] {
      label->text = "Tapped " + std::to_string(++*count);
    });
  }

  // ---- images ----
  GameObject& images = Card(e, page, "CardImages", 304, 196);
  Label(e, images, "IMAGES  \xC2\xB7  ROUNDED, CIRCLE, CARD FLIP");
  // The same sharing for four slots: (672 - 4 * 132) / 5 = 28.8. The flip card takes the fourth
  // slot, inset by 14 on each side.
  const float iw = 132, igap = (kPageW - 2 * kMargin - 4 * iw) / 5;
  GameObject& land = ui::NewImage(e, "ImgRounded", images, ui::Top(igap, 48, iw, iw), kOrange, 26);
  // A corner radius of half the side turns the square into a circle.
  GameObject& avatar = ui::NewImage(e, "ImgCircle", images, ui::Top(igap * 2 + iw, 48, iw, iw), kTeal, iw * 0.5f);
  GameObject& pattern = ui::NewImage(e, "ImgPattern", images, ui::Top(igap * 3 + iw * 2, 48, iw, iw), kGold, 14);
  if (r) {
    land.GetComponent<Image>()->SetTexture(MakeLandscape(*r, 128));
    avatar.GetComponent<Image>()->SetTexture(MakeAvatar(*r, 128));
    pattern.GetComponent<Image>()->SetTexture(MakePattern(*r, 128));
  }
  // Turns about its own centre.
  ui::Place card_place = ui::Top(igap * 4 + iw * 3 + 14, 48, iw - 28, iw);
  // Moving the pivot from the corner to the centre would shift the card, so the position is moved
  // by half its size to make up for it: 52 right and 66 down for a 104 x 132 card.
  card_place.pivot = {0.5f, 0.5f};
  card_place.pos += Vec2{(iw - 28) * 0.5f, -iw * 0.5f};
  GameObject& card = ui::NewElement(e, "FlipCard", images, card_place);
  GameObject& front = ui::NewImage(e, "Front", card, ui::Fill(), kViolet, 16);
  ui::NewText(e, "Label", front, ui::Fill(), "\xE2\x99\xAA", 56, kInk, TextAnchor::MiddleCenter, true);
  GameObject& back = ui::NewImage(e, "Back", card, ui::Fill(), kGold, 16);
  ui::NewText(e, "Label", back, ui::Fill(), "A", 56, Color::Hex(0x3A2A10), TextAnchor::MiddleCenter, true);
  back.transform().localScale = {-1, 1, 1};  // seen from behind: undo the mirror
  // Matches the starting yaw of 0, where FlipFaces wants the front alone.
  back.SetActive(false);
  auto& flip = card.AddComponent<FlipFaces>();
  flip.front = &front;
  flip.back = &back;

  // ---- controls: slider, progress bar, drop-down ----
  GameObject& controls = Card(e, page, "CardControls", 516, 262);
  Label(e, controls, "SLIDER  \xC2\xB7  PROGRESS  \xC2\xB7  DROP-DOWN");
  const float cw = kPageW - 2 * kMargin - 44;
  GameObject& vol = ui::NewText(e, "VolumeLabel", controls, ui::Top(22, 52, 300, 32), "Volume", 26, kInk, TextAnchor::MiddleLeft);
  (void)vol;
  GameObject& vol_value = ui::NewText(e, "VolumeValue", controls, ui::Top(22 + cw - 120, 52, 120, 32), "65%", 26, kGold,
                                      TextAnchor::MiddleRight, true);
  GameObject& slider = ui::NewSlider(e, "Slider", controls, ui::Top(22, 90, cw, 40), kCardLine, kIndigo, kInk);
  {
    auto* s = slider.GetComponent<Slider>();
    Text* v = vol_value.GetComponent<Text>();
    // lround gives the nearest whole percentage: 0.656 reads 66%, where the cast alone would cut
    // it to 65%.
    s->onValueChanged = [v](float x) { v->text = std::to_string(static_cast<int>(std::lround(x * 100))) + "%"; };
    // The value label is created reading "65%" to match, so change the two together.
    s->SetValue(0.65f, false);
  }
  GameObject& prog_label = ui::NewText(e, "ProgressLabel", controls, ui::Top(22, 140, cw, 28), "Downloading 0%", 22, kMuted,
                                       TextAnchor::MiddleLeft);
  GameObject& prog_track = ui::NewImage(e, "ProgressTrack", controls, ui::Top(22, 172, cw, 14), kCardLine, 7);
  GameObject& prog_fill = ui::NewImage(e, "ProgressFill", prog_track, ui::Fill(), kTeal, 7);
  prog_fill.GetComponent<Image>()->fillMethod = Image::Fill::Horizontal;
  // What the bar shows as long as no tween drives it; SetProgress overwrites it.
  prog_fill.GetComponent<Image>()->fillAmount = 0.4f;
  GameObject& dd = ui::NewImage(e, "Dropdown", controls, ui::Top(22, 200, cw, 50), Color::Hex(0xEEF0FF), 14);
  auto& drop = dd.AddComponent<Dropdown>();
  drop.options = {"Difficulty: Easy", "Difficulty: Normal", "Difficulty: Hard", "Difficulty: Expert",
                  "Difficulty: Legend", "Difficulty: Chaos"};
  GameObject& caption = ui::NewText(e, "Caption", dd, ui::Fill(20, 0, 60, 0), "", 24, Color::Hex(0x22223A),
                                    TextAnchor::MiddleLeft, true);
  drop.captionText = caption.GetComponent<Text>();
  drop.itemHeight = 60;
  drop.fontSize = 24;
  // Comes after the options and the caption are in place. Indices start at 0, so 1 is "Difficulty:
  // Normal".
  drop.SetValue(1, false);

  // ---- list and wheel ----
  GameObject& list_card = Card(e, page, "CardList", 794, 336, kMargin, 316);
  Label(e, list_card, "SCROLL VIEW");
  static const char* kSongs[] = {"Morning Light", "Paper Planes",  "Neon Rain",     "Slow Orbit",   "Glass Garden",
                                 "Tidal Hearts",  "Golden Hour",   "Night Bus",     "Violet Sky",   "Echo Park",
                                 "First Snow",    "Summer Static", "Lantern Road",  "Afterglow"};
  // Counted from the array, so a new song also lengthens the scrolled content: 14 * 58 + 6 = 818
  // in a window 274 high.
  const int n_songs = sizeof(kSongs) / sizeof(kSongs[0]);
  const float row_h = 58;
  RectTransform* content = nullptr;
  // Sets `content`, which the loop below dereferences to parent the rows.
  GameObject& view = ui::NewScrollView(e, "List", list_card, ui::Top(12, 50, 292, 274), n_songs * row_h + 6, &content);
  (void)view;
  for (int i = 0; i < n_songs; ++i) {
    // Stretched across the content less 8, and 50 high in a step of 58, which leaves a gap of 8.
    // Row 2 starts 119 below the top (2 * 58 + 3).
    GameObject& row = ui::NewImage(e, "Row" + std::to_string(i), content->gameObject(),
                                   {{0, 1}, {1, 1}, {0.5f, 1}, {0, -i * row_h - 3}, {-8, row_h - 8}},
                                   i % 2 ? kCardLine.WithAlpha(0.55f) : kCardLine, 14);
    row.AddComponent<Button>();
    const Color dot = (i % 3 == 0) ? kIndigo : (i % 3 == 1) ? kTeal : kPink;
    GameObject& num = ui::NewImage(e, "Num", row, {{0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {10, 0}, {34, 34}}, dot, 17);
    // The dot lies on top of the row's button and must not take its presses.
    num.GetComponent<Image>()->raycastTarget = false;
    ui::NewText(e, "N", num, ui::Fill(), std::to_string(i + 1), 18, kInk, TextAnchor::MiddleCenter, true);
    ui::NewText(e, "Title", row, ui::Fill(56, 0, 8, 0), kSongs[i], 22, kInk, TextAnchor::MiddleLeft).GetComponent<Text>()->wrap =
        false;
  }

  // Fills what the list card leaves after a gap of 16: it starts at 356 and is 340 wide, ending at
  // the right margin, 696.
  GameObject& wheel_card = Card(e, page, "CardWheel", 794, 336, kMargin + 316 + 16, kPageW - 2 * kMargin - 316 - 16);
  Label(e, wheel_card, "PRIZE WHEEL");
  GameObject& wheel_obj = ui::NewElement(e, "Wheel", wheel_card, ui::Top(22, 44, 300, 240));
  auto& wheel = wheel_obj.AddComponent<PrizeWheel>();
  const int values[] = {10, 50, 20, 100, 5, 25, 200, 75};
  const Color cols[] = {kIndigo, kPink, kTeal, kGold, kViolet, kOrange, Color::Hex(0x2A7FD4), Color::Hex(0xE0457B)};
  // The value, its label and its colour are paired by index, so both arrays and the count of 8
  // have to change together.
  for (int i = 0; i < 8; ++i) wheel.slices.push_back({values[i], std::to_string(values[i]), cols[i]});
  wheel.labelFontSize = 22;
  wheel.rimColor = Color::Hex(0xF4F6FF);
  wheel.hubColor = Color::Hex(0x232A52);
  wheel.SetAngle(-22.5f);
  GameObject& result = ui::NewText(e, "WheelResult", wheel_card, ui::Top(12, 290, 312, 32), "Tap or flick to spin", 22, kMuted,
                                   TextAnchor::MiddleCenter, true);
  {
    Text* t = result.GetComponent<Text>();
    // Keeps a plain pointer to the result text, which must live as long as the wheel can call
    // this.
    wheel.onStopped = [t](int value, int) { t->text = "You won " + std::to_string(value) + "!"; };
  }

  // ---- text ----
  GameObject& text_card = Card(e, page, "CardText", 1146, 120);
  Label(e, text_card, "RICH TEXT  \xC2\xB7  TYPE-IN");
  ui::NewText(e, "Rich", text_card, ui::Top(22, 44, kPageW - 2 * kMargin - 44, 34),
              "<b>Bold</b>, <color=#FFC94A>gold</color> and <color=#34D1B0>teal</color> in one label", 26, kInk,
              TextAnchor::MiddleLeft);
  GameObject& type = ui::NewText(e, "TypeIn", text_card, ui::Top(22, 80, kPageW - 2 * kMargin - 44, 32),
                                 "Typing in, one letter at a time\xE2\x80\xA6", 24, kMuted, TextAnchor::MiddleLeft);

  // ---- running tweens ----
  auto& driver = canvas.AddComponent<ShowcaseDriver>();
  // The driver reads these in Start and in its loops, so they are filled in right after it is
  // added.
  driver.typeText = type.GetComponent<Text>();
  driver.badge = badge.GetComponent<RectTransform>();
  driver.progress = prog_fill.GetComponent<Image>();
  driver.progressLabel = prog_label.GetComponent<Text>();
  if (auto* tw = e.Get<Tweens>()) {
    // Yoyo runs the yaw to 180 and back instead of jumping to 0. The easing is symmetric, so
    // FlipFaces swaps the faces at 90 degrees, halfway through each 1.4 pass, when the card is
    // edge-on.
    tw->LocalRotate(card, {0, 180, 0}, 1.4f).SetEase(Ease::InOutSine).SetDelay(0.6f).SetLoops(-1, LoopType::Yoyo);
  }
}

}  // namespace ve
