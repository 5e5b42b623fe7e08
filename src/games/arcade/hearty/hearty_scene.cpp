// The Hearty scene: header with the quit button, score and clock, the
// tilted sample picture with its hearts, the play picture with one tap
// spot per heart position, the start hint and the end-of-game panel.
#include <array>
#include <string>

#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "games/arcade/hearty/hearty.h"
#include "hub/end_game.h"
#include "widgets/timer_control.h"
#include "games/scene_kit.h"
#include "widgets/escape_quit.h"
#include "widgets/music_loop.h"

namespace vellora {

namespace {
using namespace ve;
using namespace scene_kit;

// Heart positions as fractions of the picture (x right, y down); the same
// order on both pictures, spot i answers key i + 1 on desktop.
constexpr std::array<Vec2, 9> kSpots{{{0.20f, 0.18f}, {0.52f, 0.14f}, {0.82f, 0.22f},
                                      {0.16f, 0.50f}, {0.48f, 0.46f}, {0.80f, 0.54f},
                                      {0.22f, 0.82f}, {0.54f, 0.80f}, {0.84f, 0.84f}}};


// Before the clock starts its label is hidden; the pill then shows the
// full time, muted, so the corner never reads as an empty dot.
class ClockPill : public Component {
 public:
  GameObject* label = nullptr;
  Image* back = nullptr;
  GameObject* idle = nullptr;
  void LateUpdate() override {
    const bool on = label && label->activeSelf();
    if (back) back->color = on ? style::kPink : style::kCardHi;
    if (idle && idle->activeSelf() == on) idle->SetActive(!on);
  }
};


// A framed picture with one heart per spot; the frame is the object that
// turns, so the hearts turn with it.
HeartMem& BuildPicture(Engine& e, const char* name, GameObject& parent, Vec2 center_from_top, float side,
                       Color frame, const TexturePtr& heart_tex, bool with_spots) {
  GameObject& f = Deco(e, name, parent, {{0.5f, 1}, {0.5f, 1}, {0.5f, 0.5f}, {center_from_top.x, -center_from_top.y},
                                         {side, side}}, frame, side * 0.08f);
  auto& mem = f.AddComponent<HeartMem>();
  const float inner = side - 16;
  GameObject& pic = Deco(e, "Picture", f, ui::Center(0, 0, inner, inner), kWhite, side * 0.06f);
  mem.iMem = pic.GetComponent<Image>();
  const float hs = inner * 0.2f;
  for (size_t i = 0; i < kSpots.size(); ++i) {
    const Vec2 at{(kSpots[i].x - 0.5f) * inner, (0.5f - kSpots[i].y) * inner};
    const std::string n = std::to_string(i);
    GameObject* holder = &pic;
    if (with_spots) {
      // The tap area is invisible: the player finds the spot on the picture,
      // the layout is not given away. A wrong tap shows a cross there.
      GameObject& spot = ui::NewImage(e, "Spot" + n, pic, ui::Center(at.x, at.y, hs * 1.15f, hs * 1.15f),
                                      kWhite.WithAlpha(0), hs * 0.575f);
      GameObject& miss = Deco(e, "Miss" + n, spot, ui::Center(0, 0, hs * 0.9f, hs * 0.9f), kWhite.WithAlpha(0), 0);
      ui::NewText(e, "Cross", miss, ui::Fill(), "\xC3\x97", static_cast<int>(hs * 0.8f), Color::Hex(0xFF3D6E),
                  TextAnchor::MiddleCenter, true);
      miss.SetActive(false);
      mem.myMisses.push_back(&miss);
      auto& ph = spot.AddComponent<PointerHandler>();
      ph.onDown = [&mem, i](const PointerEvent&) { mem.HeartClick(static_cast<int>(i)); };
      holder = &spot;
    }
    const ui::Place hp = with_spots ? ui::Center(0, 0, hs, hs) : ui::Center(at.x, at.y, hs, hs);
    GameObject& h = Deco(e, "Heart" + n, *holder, hp, heart_tex ? kWhite : style::kPink, heart_tex ? 0 : hs * 0.5f);
    if (heart_tex) h.GetComponent<Image>()->SetTexture(heart_tex);
    h.SetActive(false);
    mem.myHearts.push_back(&h);
  }
  return mem;
}
}  // namespace

void BuildHearty(Engine& e) {
  GameObject& canvas = ui::NewCanvas(e, "Canvas");

  // ---- background and header ----
  Backdrop(e, canvas, Glow::Top(-240, -330, 560, style::kPink.WithAlpha(0.10f)),
           Glow::Low(280, 380, 600, style::kCoral.WithAlpha(0.07f)));
  if (TexturePtr t = Pic(e, "Images/bg_hearty")) {
    if (auto* back = canvas.FindDescendant("Background")) {
      back->GetComponent<Image>()->color = kWhite;
      back->GetComponent<Image>()->SetTexture(t);
    }
  }

  // ---- controller and clock ----
  auto& ctrl = AddControl<HeartControl>(e, "HeartControl");
  ctrl.soundFX = {FirstClip(e, {"Sfx/pop", "Sfx/right"}), FirstClip(e, {"Sfx/wrong"})};
  ctrl.solvedSound = FirstClip(e, {"Sfx/combo"});
  auto& timer = ctrl.gameObject().AddComponent<TimerControl>();
  timer.theControl = &ctrl.gameObject();
  ctrl.theTimer = &timer;
  GameObject& quit = Header(e, canvas, "Hearty", [&ctrl] { ctrl.ClickQuit(); });
  for (int i = 0; i < 7; ++i)
    if (TexturePtr t = Pic(e, "Members/m" + std::to_string(i))) ctrl.mbIMG.push_back(Sprite::Whole(t));
  TexturePtr heart = Pic(e, "Images/heart");

  // ---- play screen ----
  GameObject& play = ui::NewElement(e, "_PlayUI", canvas, ui::Fill());
  timer.theScale = TimeBar(e, play, ui::Top(40, 124, 640, 22)).gameObject().GetComponent<RectTransform>();
  ctrl._ScoreTxt = &ScorePill(e, play, ui::Top(40, 166, 250, 84), "hearts", "0", "_ScoreTxt", 50);
  GameObject& clock = Deco(e, "Clock", play, ui::Top(580, 162, 100, 92), style::kPink, 46);
  GameObject& idle = ui::NewText(e, "ClockIdle", clock, ui::Fill(), "45", 40, style::kMuted, TextAnchor::MiddleCenter, true);
  GameObject& count = ui::NewText(e, "_CountdownTxt", clock, ui::Fill(), "45", 44, style::kInk, TextAnchor::MiddleCenter, true);
  auto& pill = clock.AddComponent<ClockPill>();
  pill.label = &count;
  pill.back = clock.GetComponent<Image>();
  pill.idle = &idle;
  ctrl._CountdownTxt = count.GetComponent<Text>();
  timer.txtCount = ctrl._CountdownTxt;

  Deco(e, "SampleCard", play, ui::Top(150, 262, 420, 372), style::kCard.WithAlpha(0.55f), 44);
  ui::NewText(e, "SampleLabel", play, ui::Top(0, 270, 720, 34), "find these hearts", 24, style::kMuted,
              TextAnchor::MiddleCenter);
  // Small enough that, turned to 45 degrees, it stays in its card below the label.
  ctrl._SampleHeart = &BuildPicture(e, "_SampleHeart", play, {0, 468}, 220, style::kCoral, heart, false);
  ctrl._PlayHeart = &BuildPicture(e, "_PlayHeart", play, {0, 880}, 460, style::kPink, heart, true);
  ctrl._SampleHeart->hControl = &ctrl;
  ctrl._PlayHeart->hControl = &ctrl;
  ctrl._PlayUI = &play;

  // ---- start hint (below the pictures: it never takes a tap) ----
  GameObject& pre = ui::NewElement(e, "_Pregame", canvas, ui::Fill());
  GameObject& hint = Deco(e, "StartCard", pre, ui::Top(60, 1126, 600, 130), style::kNight.WithAlpha(0.85f), 40);
  ui::NewText(e, "Title", hint, ui::Top(0, 14, 600, 50), "Tap where the hearts are", 36, style::kInk,
              TextAnchor::MiddleCenter, true);
  ui::NewText(e, "Sub", hint, ui::Top(20, 66, 560, 56), "The clock starts on your first heart.\nA wrong tap costs 1 second.",
              22, style::kMuted, TextAnchor::MiddleCenter);
  ctrl._Pregame = &pre;

  // ---- end panel ----
  const EndScreen end = EndPanel(e, canvas, ctrl, "Hearty", [&ctrl] { ctrl.ResetTheGame(); });

  CloseArcade(e, canvas, ctrl, "Music/hearty", {&quit, end.home});
}

}  // namespace vellora
