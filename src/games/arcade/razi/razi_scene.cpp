// The Razi zivu dad oraru scene: camera, a parallax starfield, the block
// pool and its template, the character, the recycling bar, the smoke and
// sparkle effects, and the five UI containers.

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
#include "games/arcade/razi/razi.h"
#include "hub/end_game.h"
#include "games/arcade/parallax.h"
#include "widgets/escape_quit.h"
#include "widgets/music_loop.h"

namespace vellora {

namespace {
using namespace ve;
using namespace scene_kit;

constexpr float kBlockW = 1.3f;
constexpr float kBlockH = 0.3f;
constexpr float kBallR = 0.34f;

}  // namespace

// Builds every object of the scene and hands their pointers to the control, which works only with
// what is wired up here. The renderer may be null: then there is no dot texture and mbimg stays
// empty, while the bodies and colliders are built all the same.
void BuildRazi(Engine& e) {
  Renderer* r = e.Get<Renderer>();
  TexturePtr dot = r ? Disc(*r, true) : nullptr;

  // ---- world ----
  GameObject& cam_obj = ArcadeCamera(e, 6.4f, "razi", -50);
  // The edges of the shaft: past them the character is lost.
  for (int side = -1; side <= 1; side += 2) {
    // Both edge sprites are children of the camera, so they stay at the sides of the view however
    // far the ball falls.
    GameObject& glow = e.CreateObject(side < 0 ? "EdgeLeft" : "EdgeRight", &cam_obj);
    // The glow is 0.7 wide around 3.55, so it covers 3.2 to 3.9 on each side, and the thin line at
    // 3.36 lies within it.
    glow.transform().localPosition = {side * 3.55f, 0, 50};
    AddSprite(glow, nullptr, {0.7f, 14}, style::kPink.WithAlpha(0.16f), -5);
    GameObject& line = e.CreateObject("EdgeLine", &cam_obj);
    line.transform().localPosition = {side * 3.36f, 0, 50};  // the walls' face
    AddSprite(line, nullptr, {0.05f, 14}, style::kPink.WithAlpha(0.55f), -4);
  }

  // Dots drift past slower than the blocks, so the fall reads as depth.
  AddDriftingDots(e, cam_obj, dot,
                  {.count = 26, .width = 6.6f, .step = 2.71f, .size = 0.08f, .size_step = 0.05f, .alpha = 0.18f,
                   .alpha_step = 0.06f, .span = 15, .follow = 0.35f});

  auto& ctrl = AddControl<DownControl>(e, "DownControl");
  // A steady 150 degrees a second at the hub's 120 frames a second.
  ctrl._RTAngleOnHold = 1.25f;
  // Smooth controls: about 5 degrees for a quick tap, 25 for a third of a
  // second, and a steady 170 a second for a long hold, at any frame rate.
  ctrl.turnFeel = {60, 170, 0.1f, 0.45f};
  ctrl.soundFX = {FirstClip(e, {"Sfx/land", "Sfx/block"}), FirstClip(e, {"Sfx/fail", "Sfx/lost"})};
  ctrl.plusSound = FirstClip(e, {"Sfx/pop", "Sfx/coin"});

  GameObject& layout = e.CreateObject("_PlayLayout");
  GameObject& pool = e.CreateObject("BlockPool", &layout);
  ctrl._PlayLayout = &layout;
  ctrl._ContainerOfPool = &pool;

  // A picture that fails to load is left out, so this list can hold fewer than four entries or
  // none. The template takes the block number modulo the real size and turns to the plain tints
  // when the list is empty.
  std::vector<TexturePtr> block_tex;
  for (const char* n : {"Images/block_pink", "Images/block_blue", "Images/block_green", "Images/block"})
    if (TexturePtr t = Pic(e, n)) block_tex.push_back(t);
  const Color block_tint[4] = {style::kPink, style::kTeal, style::kGold, style::kCoral};
  TexturePtr coin = Pic(e, "Images/coin");
  // The running block number lives behind a shared pointer so that copies of the template go on
  // counting together. It sets the picture: with three textures loaded, blocks 0, 1, 2 and 3 take
  // entries 0, 1, 2 and 0.
  auto made = std::make_shared<int>(0);
  // Everything is captured by value because the template is called after this function's locals
  // are gone. It does not capture the control, so dControl is still null on both the trigger and
  // the piece when the block is returned.
  ctrl._PRFBlock = [block_tex, block_tint, coin, dot, made](Engine& en) -> GameObject& {
    const int k = (*made)++;
    GameObject& b = en.CreateObject("Block");
    // The picture is 0.04 taller than the collider, so it reaches 0.02 past the solid face above
    // and below.
    if (!block_tex.empty()) AddSprite(b, block_tex[k % block_tex.size()], {kBlockW, kBlockH + 0.04f}, kWhite, 0);
    else AddSprite(b, nullptr, {kBlockW, kBlockH}, block_tint[k % 4], 0);
    auto& box = b.AddComponent<BoxCollider2D>();
    box.size = {kBlockW, kBlockH};
    box.friction = 0.55f;
    auto& trig = b.AddComponent<DownBlockTrigger>();
    GameObject& plus = en.CreateObject("Plus", &b);
    // A block's top face is 0.15 above its centre and this zone reaches down to 0.46 - 0.24 =
    // 0.22, so the piece floats 0.07 clear of the block. A ball resting on a level block has its
    // centre at 0.15 + 0.34 = 0.49, almost the same height, so rolling along the block is enough
    // to touch it.
    plus.transform().localPosition = {0, 0.46f, 0};
    auto& pc = plus.AddComponent<CircleCollider2D>();
    pc.radius = 0.24f;
    pc.isTrigger = true;
    auto& piece = plus.AddComponent<DownPlusPiece>();
    GameObject& look = en.CreateObject("Coin", &plus);
    if (coin) AddSprite(look, coin, {0.46f, 0.46f}, kWhite, 1);
    else AddSprite(look, dot, {0.46f, 0.46f}, style::kGold, 1);
    piece.visual = &look;
    // Each block carries its own piece from the start, switched off. myPlus is the trigger's
    // handle for showing it, so a recycled block needs no new object.
    plus.SetActive(false);
    trig.myPlus = &plus;
    return b;
  };

  TexturePtr smoke = Pic(e, "Images/smoke");
  ctrl._SmokeFX = [smoke, dot](Engine& en) -> GameObject& {
    GameObject& o = en.CreateObject("SmokeFX");
    AddBurst(o, {.texture = smoke ? smoke : dot, .color = Color{1, 0.93f, 1, 0.75f}, .additive = false, .count = 9,
                 .capacity = 16, .life = 0.55f, .speedMin = 0.5f, .speedMax = 1.6f, .size = 0.34f, .sizeStart = 0.6f,
                 .sizeEnd = 1.7f, .spread = 200, .drag = 2.5f, .radius = 0.12f, .order = 6});
    return o;
  };
  TexturePtr spark = Pic(e, "Images/spark");
  ctrl._SparkFX = [spark, dot](Engine& en) -> GameObject& {
    GameObject& o = en.CreateObject("SparkFX");
    AddBurst(o, {.texture = spark ? spark : dot, .color = style::kGold, .count = 16, .capacity = 24, .life = 0.5f,
                 .speedMin = 1.4f, .speedMax = 3.6f, .size = 0.3f, .gravity = 0.15f, .order = 7});
    return o;
  };

  GameObject& ball = e.CreateObject("Character");
  auto& rb = ball.AddComponent<Rigidbody2D>();
  rb.mass = 1;
  rb.angularDamping = 0.3f;
  auto& circle = ball.AddComponent<CircleCollider2D>();
  circle.radius = kBallR;
  circle.bounciness = 0.22f;
  circle.friction = 0.6f;
  // The sprite has no picture yet; the portraits go into mbimg below. Its width of 0.714 is
  // slightly over the collider's 0.68, so the picture hides the true edge of the ball.
  AddSprite(ball, nullptr, {kBallR * 2.1f, kBallR * 2.1f}, kWhite, 5);
  ball.transform().localPosition = {0, 2, 0};
  ball.SetActive(false);
  ctrl._TheCharacter = &ball;
  // Portraits are made only when there is a renderer, so code that picks from mbimg has to allow
  // for an empty list.
  if (r) {
    const Color accents[7] = {style::kPink, style::kTeal, style::kGold, style::kCoral,
                              Color::Hex(0x8E7BFF), Color::Hex(0x5CC8FF), Color::Hex(0xFF8FD0)};
    for (int i = 0; i < 7; ++i) {
      Sprite s = Sprite::Whole(RoundPortrait(e, i, accents[i], 192, 9));
      ctrl.mbimg.push_back(s);
    }
  }

  GameObject& bar_obj = e.CreateObject("BlockBar");
  // The bar is placed by DownBlockBar::Follow, so its body is kinematic and gravity does not pull
  // it away from the camera.
  bar_obj.AddComponent<Rigidbody2D>().SetKinematic(true);
  auto& bar_box = bar_obj.AddComponent<BoxCollider2D>();
  // At 12 wide the bar reaches 6 to each side, well past the walls at 3.36, so a block near the
  // edge or turned on end still meets it.
  bar_box.size = {12, 0.6f};
  bar_box.isTrigger = true;
  bar_obj.AddComponent<DownBlockBar>().dControl = &ctrl;
  // The same 8.2 as DownBlockBar::aboveCamera; change the two together.
  bar_obj.transform().localPosition = {0, 8.2f, 0};

  // ---- UI ----
  GameObject& canvas = ui::NewCanvas(e, "Canvas");

  GameObject& play_ui = ui::NewElement(e, "_PlayUI", canvas, ui::Fill());
  ctrl._ScoreTxt = &ScoreCard(e, play_ui, "SCORE", "_ScoreTxt", "-1");
  // ctrl is itself a reference to the component, so capturing it by reference stays valid after
  // this function returns, for as long as the component lives.
  GameObject& quit = QuitButton(e, play_ui, [&ctrl] { ctrl.ClickQuit(); }, 40);
  for (int i = 0; i < 3; ++i) {
    GameObject& t = ui::NewText(e, "PlusLabel" + std::to_string(i), play_ui, {{0, 0}, {0, 0}, {0.5f, 0.5f}, {0, 0}, {160, 70}},
                                "+1", 50, style::kGold, TextAnchor::MiddleCenter, true);
    t.SetActive(false);
    ctrl.plusLabels.push_back(t.GetComponent<Text>());
  }
  ctrl._PlayUI = &play_ui;

  GameObject& pre = ui::NewElement(e, "_Pregame", canvas, ui::Fill());
  TwoSidedHint(e, pre, 240, "Tap and hold to tilt", "Roll from block to block.\nDon't fall off the sides!", "left half",
               "right half");
  ctrl._Pregame = &pre;

  const EndScreen end = EndPanel(e, canvas, ctrl, "Razi zivu dad oraru", [&ctrl] { ctrl.CallPreload(); });

  ctrl._Loading = &LoadingCover(e, canvas);

  for (GameObject* c : {&play_ui, &pre, &layout}) c->SetActive(false);
  CloseArcade(e, canvas, ctrl, "Music/razi", {&quit, end.home});
}

}  // namespace vellora
