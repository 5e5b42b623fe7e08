// The Angle Jump scene: camera, a drifting starfield, the planet pool and
// its template, the ball, the recycling zone, the catch and death effects,
// and the UI containers (start hint, end panel, loading cover, score).

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/physics/physics.h"
#include "engine/render/particles.h"
#include "engine/render/renderer.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "games/scene_kit.h"
#include "engine/ui/graphics.h"
#include "games/arcade/angle_jump/angle_jump.h"
#include "hub/end_game.h"
#include "hub/end_game_view.h"
#include "games/arcade/parallax.h"
#include "widgets/escape_quit.h"
#include "widgets/music_loop.h"

namespace vellora {

namespace {
using namespace ve;
using namespace scene_kit;

// Sets the camera's half-height and, doubled, the height of the recycling box, 10 units, so one
// change moves both.
constexpr float kOrtho = 5.0f;

// A comet tail behind the flying ball: ghosts at its last positions, the
// older the fainter and smaller; gone once it lands.
class AGTrail : public Component {
 public:
  AG_Ball* ball = nullptr;
  // Youngest first: ghost i shows the ball where it was i + 1 frames ago.
  std::vector<SpriteRenderer*> ghosts;
  // A ring of past positions. It must be sized before the first flight, since the index is taken
  // modulo its size, and it needs more slots than there are ghosts or the oldest ghost never
  // shows.
  std::vector<Vec3> at;
  // head is the slot written next; filled counts the slots that hold positions of the present
  // flight and stops at the ring's size.
  int head = 0, filled = 0;
  void LateUpdate() override {
    if (!ball) return;
    if (!ball->jumping) {
      // Forgetting the old positions here keeps the next flight from drawing ghosts along the last
      // one. head may stay where it is, as filled alone decides what is valid.
      filled = 0;
      for (SpriteRenderer* g : ghosts) g->gameObject().SetActive(false);
      return;
    }
    at[head] = ball->transform().position();
    head = (head + 1) % static_cast<int>(at.size());
    filled = std::min(filled + 1, static_cast<int>(at.size()));
    for (int i = 0; i < static_cast<int>(ghosts.size()); ++i) {
      SpriteRenderer* g = ghosts[i];
      const int age = i + 1;  // frames back
      // The newest position has age 0, so the oldest valid one has age filled - 1. On the first
      // frame of a flight filled is 1 and no ghost shows; each further frame adds one.
      if (age >= filled) {
        g->gameObject().SetActive(false);
        continue;
      }
      // head has already moved on, so the newest position is at head - 1. The added two lengths
      // keep the left side of % from going negative: with 12 slots, head 0 and age 10 it is (0 - 1
      // - 10 + 24) % 12 = 1.
      const int k = (head - 1 - age + 2 * static_cast<int>(at.size())) % static_cast<int>(at.size());
      // Runs from near 1 down to just above 0. With 10 ghosts, age 1 gives 0.91, a scale of 0.28
      // and an alpha of 0.5; age 10 gives 0.09, a scale of 0.12 and an alpha of 0.05.
      const float f = 1.0f - static_cast<float>(age) / static_cast<float>(ghosts.size() + 1);
      g->gameObject().SetActive(true);
      g->transform().SetPosition({at[k].x, at[k].y, at[k].z + 0.1f});
      g->transform().localScale = {0.1f + 0.2f * f, 0.1f + 0.2f * f, 1};
      g->color.a = 0.55f * f;
    }
  }
};

// Returns a factory, not an object. The slowest particle gets 40% of the given speed, so 3.2 means
// 1.28 to 3.2.
Template BurstOf(TexturePtr tex, const char* name, Color color, int count, float speed, bool additive) {
  const Burst b{.texture = tex, .color = color, .additive = additive, .count = count, .capacity = count + 4,
                .life = 0.55f, .speedMin = speed * 0.4f, .speedMax = speed, .size = 0.28f, .sizeEnd = 0.25f};
  // The burst settings are copied into the lambda, but name is kept as a bare pointer, so it must
  // outlive the template; the string literals passed below do.
  return [b, name](Engine& en) -> GameObject& {
    GameObject& o = en.CreateObject(name);
    AddBurst(o, b);
    o.SetActive(false);
    return o;
  };
}
}  // namespace

// The control is made before the spawner, ball, recycling zone and buttons because each of them
// stores a pointer or reference to it. Without a renderer the disc and glow textures stay null and
// the portraits are left out.
void BuildAngleJump(Engine& e) {
  Renderer* r = e.Get<Renderer>();
  TexturePtr disc = r ? Disc(*r, false) : nullptr;
  TexturePtr glow = r ? Disc(*r, true) : nullptr;
  TexturePtr dot = r ? Disc(*r, true) : nullptr;

  // ---- world ----
  GameObject& cam_obj = ArcadeCamera(e, kOrtho, "angle", -10);

  // Dots drift slower than the planets, so the climb reads as depth.
  AddDriftingDots(e, cam_obj, dot, {});

  auto& ctrl = AddControl<AG_Control>(e, "AG_Control");
  // The AudioSource is used without a null check, so AddControl has to have put one on the object.
  ctrl.gameObject().GetComponent<AudioSource>()->SetClip(FirstClip(e, {"Sfx/fail", "Sfx/lost"}));

  // Planets, ball and trail hang under this one object, so switching it off at the end hides the
  // whole field. The spawner and the recycling zone stay outside it and remain active.
  GameObject& layout = e.CreateObject("_PlayLayout");
  GameObject& planets = e.CreateObject("Planets", &layout);
  ctrl._PlayLayout = &layout;

  GameObject& sp_obj = e.CreateObject("AG_Spawnner");
  auto& sp = sp_obj.AddComponent<AG_Spawnner>();
  sp.aControl = &ctrl;
  sp._Container = &planets;
  sp.plColor = {style::kPink, style::kCoral, style::kTeal, style::kGold, Color::Hex(0x8E7BFF), Color::Hex(0x5CC8FF)};
  ctrl._Spawnner = &sp;
  if (r) {
    const Color accents[7] = {style::kPink, style::kTeal, style::kGold, style::kCoral,
                              Color::Hex(0x8E7BFF), Color::Hex(0x5CC8FF), Color::Hex(0xFF8FD0)};
    for (int i = 0; i < 7; ++i) sp._MemberImage.push_back(Sprite::Whole(RoundPortrait(e, i, accents[i], 128, 0)));
  }

  TexturePtr planet_tex = Pic(e, "Images/planet");
  TexturePtr arrow_tex = Pic(e, "Images/arrow");
  TexturePtr skull_tex = Pic(e, "Images/skull");
  // Runs later, once per planet, when this function's locals are gone; that is why the textures
  // are captured by value.
  sp._ThePRF = [planet_tex, arrow_tex, skull_tex, disc, glow](Engine& en) -> GameObject& {
    GameObject& p = en.CreateObject("Planet");
    AddSprite(p, planet_tex ? planet_tex : disc, {2, 2}, kWhite, 0);
    auto& col = p.AddComponent<CircleCollider2D>();
    // Half of the 2 by 2 sprite, so the collider follows the edge of the picture.
    col.radius = 1;
    col.isTrigger = true;
    auto& pl = p.AddComponent<AG_Planet>();
    GameObject& mem = en.CreateObject("_Mem", &p);
    mem.transform().localPosition = {0, 0, -1};
    // Created without a picture; one has to be set before anything shows here.
    pl._Mem = &AddSprite(mem, nullptr, {1.3f, 1.3f}, kWhite, 1);
    GameObject& arrow = en.CreateObject("_Arrow", &p);
    arrow.transform().localPosition = {0, 1.25f, -1};
    arrow.transform().localEulerAngles = {0, 0, 90};  // the picture points right; this one shows the way out
    pl._Arrow = &AddSprite(arrow, arrow_tex ? arrow_tex : disc, {0.7f, 0.7f}, kWhite, 1);
    GameObject& skull = en.CreateObject("_Skull", &p);
    skull.transform().localPosition = {0, 0, -1};
    AddSprite(skull, skull_tex ? skull_tex : disc, {1.3f, 1.3f}, skull_tex ? kWhite : style::kWrong, 1);
    // A deadly planet is black: a red warning glow behind it keeps it seen on the night sky.
    GameObject& warn = en.CreateObject("_Warning", &skull);
    // Counted from the skull at z -1, this lands at z 1, behind the planet at 0. The sorting
    // orders agree: glow -2, rim -1, planet 0, skull 1.
    warn.transform().localPosition = {0, 0, 2};
    AddSprite(warn, glow ? glow : disc, {3.0f, 3.0f}, style::kWrong.WithAlpha(0.8f), -2);
    GameObject& rim = en.CreateObject("_WarningRim", &skull);
    rim.transform().localPosition = {0, 0, 1.5f};
    AddSprite(rim, disc, {1.45f, 1.45f}, style::kWrong, -1);  // just round the black ball
    // The glow and rim are children of the skull, so this one switch shows or hides the whole
    // warning.
    skull.SetActive(false);
    pl._Skull = &skull;
    return p;
  };

  // Both effects fall back to the soft dot when their picture is absent.
  ctrl._MeetFX = BurstOf(Pic(e, "Images/spark") ? Pic(e, "Images/spark") : dot, "MeetFX", style::kGold, 16, 3.2f, true);
  ctrl._DieFX = BurstOf(Pic(e, "Images/smoke") ? Pic(e, "Images/smoke") : dot, "DieFX", style::kCoral, 18, 2.4f, false);

  GameObject& ball = e.CreateObject("TheBall", &layout);
  ball.AddComponent<Rigidbody2D>().SetKinematic(true);
  auto& ball_col = ball.AddComponent<CircleCollider2D>();
  ball_col.radius = 1;
  ball_col.isTrigger = true;
  AddSprite(ball, disc, {2, 2}, style::kInk, 6);
  GameObject& halo = e.CreateObject("Halo", &ball);
  AddSprite(halo, dot, {4, 4}, style::kPink.WithAlpha(0.55f), 5);
  auto& ball_audio = ball.AddComponent<AudioSource>();
  ball_audio.SetClip(FirstClip(e, {"Sfx/whoosh", "Sfx/jump"}));
  auto& ag_ball = ball.AddComponent<AG_Ball>();
  ag_ball.jvector = {0, 15, 0};  // a gap in a quarter of a second: a jump, not a drift
  ag_ball.aControl = &ctrl;
  // Shrinks the ball with its halo: the 2-unit disc becomes 0.3 units across, the 4-unit halo 0.6.
  ball.transform().localScale = {0.15f, 0.15f, 1};
  ball.transform().localPosition = {0, -4, -5};
  ball.SetActive(false);
  ctrl._TheBall = &ball;
  if (TexturePtr orb = Pic(e, "Images/orb")) {
    // The glossy orb of the art in place of the plain disc.
    if (auto* sr = ball.GetComponent<SpriteRenderer>()) {
      sr->sprite = Sprite::Whole(orb);
      sr->size = {2.4f, 2.4f};
      // White leaves the orb's own colours untinted; the ink colour was meant for the plain disc.
      sr->color = kWhite;
    }
  }
  // Beside the ball, not under it, so the ball's 0.15 scale does not shrink the ghosts as well.
  GameObject& trail_obj = e.CreateObject("Trail", &layout);
  auto& trail = trail_obj.AddComponent<AGTrail>();
  trail.ball = &ag_ball;
  // The tenth ghost has age 10 and needs 11 filled slots, so 12 is enough with one to spare. Raise
  // this along with the ghost count.
  trail.at.assign(12, Vec3{});
  for (int i = 0; i < 10; ++i) {
    GameObject& g = e.CreateObject("Ghost", &trail_obj);
    trail.ghosts.push_back(&AddSprite(g, dot, {1.6f, 1.6f}, style::kPink.WithAlpha(0.5f), 4));
    g.SetActive(false);
  }

  GameObject& killer = e.CreateObject("AG_Killer");
  killer.AddComponent<Rigidbody2D>().SetKinematic(true);
  auto& kbox = killer.AddComponent<BoxCollider2D>();
  kbox.size = {8, kOrtho * 2};
  kbox.isTrigger = true;
  auto& kill = killer.AddComponent<AG_Killer>();
  kill._Spawn = &sp;
  kill.aControl = &ctrl;
  kill.cam = &cam_obj;

  // ---- UI ----
  GameObject& canvas = ui::NewCanvas(e, "Canvas");

  GameObject& play_ui = ui::NewElement(e, "_PlayUI", canvas, ui::Fill());
  ctrl._ScoreTxt = &ScoreCard(e, play_ui, "SCORE", "_ScoreTxt", "0");
  GameObject& quit = QuitButton(e, play_ui, [&ctrl] { ctrl.ClickQuit(); }, 40);
  // The planets ahead come in at the top: the score and Quit sit at the
  // bottom, over the planets already left behind.
  for (GameObject* o : {ctrl._ScoreTxt->gameObject().parent() ? ctrl._ScoreTxt->gameObject().parent()->parent() : nullptr, &quit})
    if (auto* rt = o ? o->GetComponent<RectTransform>() : nullptr) {
      // Only the vertical values change. With anchor and pivot both at 0, the 28 set below is the
      // gap between the bottom edges of the element and its parent.
      rt->SetAnchors({rt->anchorMin.x, 0}, {rt->anchorMax.x, 0});
      rt->pivot = {rt->pivot.x, 0};
      rt->SetAnchoredPosition({rt->anchoredPosition.x, 28});
    }
  ctrl._PlayUI = &play_ui;

  GameObject& pre = ui::NewElement(e, "_Pregame", canvas, ui::Fill());
  GameObject& hint = Deco(e, "StartCard", pre, {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -200}, {620, 230}},
                          style::kNight.WithAlpha(0.82f), 44);
  ui::NewText(e, "Title", hint, ui::Top(0, 26, 620, 56), "Tap to jump", 44, style::kInk, TextAnchor::MiddleCenter, true);
  ui::NewText(e, "Sub", hint, ui::Top(30, 92, 560, 110),
              "Fly the way the arrow points.\nLand on planets, avoid the skulls!", 27, style::kMuted,
              TextAnchor::MiddleCenter);
  ctrl._Pregame = &pre;

  GameObject& over = ui::NewElement(e, "_YouWin", canvas, ui::Fill());
  EndGameView view = BuildEndGamePanel(e, over, "Angle Jump", true);
  view.panel->replay = [&ctrl] { ctrl.ClickReplay(); };
  ctrl._Over = &over;

  ctrl._Loading = &LoadingCover(e, canvas);

  // The loading cover is not in this list and keeps the state LoadingCover gave it, while
  // everything behind it starts hidden.
  for (GameObject* c : {&play_ui, &pre, &over, &layout}) c->SetActive(false);
  CloseArcade(e, canvas, ctrl, "Music/angle_jump", {&quit, view.home});
}

}  // namespace vellora
