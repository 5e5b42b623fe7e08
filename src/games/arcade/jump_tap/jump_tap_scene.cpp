// The Jump Tap scene: camera, the character, the bar template and its
// spawner, and the four UI containers.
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
#include "games/arcade/parallax.h"
#include "widgets/escape_quit.h"
#include "widgets/music_loop.h"
#include "games/scene_kit.h"
#include "games/arcade/jump_tap/jump_tap.h"
#include "hub/end_game.h"

namespace vellora {

namespace {
using namespace ve;
using namespace scene_kit;

// Each side piece is this wide: at level 0 its inner edge stands 1.1 from
// the bar's centre (a 2.2 gap), at level 2 0.6 (a 1.2 gap).
constexpr float kSideW = 10.8f;
constexpr float kBarH = 0.5f;
constexpr float kBottomW = 1.0f;
constexpr float kBottomH = 0.4f;
constexpr float kChibiSize = 3.0f;  // at full scale; a quarter in play
// Drawn larger than its body so the hero reads at a quarter scale; the
// body stays where it was, so a graze of the picture is forgiven.
constexpr float kChibiLook = 4.2f;

// A bar piece: the collider keeps the piece's size; the look is a row of
// glossy bricks from the art, so a long piece does not stretch one picture.
GameObject& Piece(Engine& e, GameObject& parent, Vec2 size, const TexturePtr& brick, Color fallback) {
  GameObject& b = e.CreateObject("Block", &parent);
  b.AddComponent<BoxCollider2D>().size = size;
  const int n = std::max(1, static_cast<int>(std::round(size.x / 1.2f)));
  const float w = size.x / n;
  for (int i = 0; i < n; ++i) {
    GameObject& brick_obj = e.CreateObject("Brick", &b);
    brick_obj.transform().localPosition = {-size.x / 2 + w * (i + 0.5f), 0, 0};
    AddSprite(brick_obj, brick, {w + 0.02f, size.y + 0.08f}, brick ? kWhite : fallback, 1);
  }
  return b;
}

}  // namespace

void BuildJumpTap(Engine& e) {
  // ---- world ----
  GameObject& cam_obj = ArcadeCamera(e, 6.4f, "jump", -30);
  // Faint rungs behind the play, fixed to the camera, so the climb has a frame.
  for (int side = -1; side <= 1; side += 2) {
    GameObject& line = e.CreateObject("EdgeLine", &cam_obj);
    line.transform().localPosition = {side * 3.5f, 0, 30};
    AddSprite(line, nullptr, {0.06f, 14}, style::kPink.WithAlpha(0.35f), -4);
  }

  auto& ctrl = AddControl<JTControl>(e, "JTControl");
  ctrl.soundFX = {FirstClip(e, {"Sfx/whoosh", "Sfx/jump"}), FirstClip(e, {"Sfx/fail", "Sfx/lost"})};

  GameObject& chibi = e.CreateObject("JTChibi");
  auto& rb = chibi.AddComponent<Rigidbody2D>();
  rb.mass = 1;
  rb.gravityScale = 1;
  rb.fixedRotation = true;
  rb.SetKinematic(true);
  auto& circle = chibi.AddComponent<CircleCollider2D>();
  circle.radius = kChibiSize * 0.33f;
  circle.isTrigger = true;
  AddSprite(chibi, Pic(e, "Images/star"), {kChibiLook, kChibiLook}, kWhite, 5);
  chibi.transform().localPosition = {0, -2, 0};
  auto& jc = chibi.AddComponent<JTChibi>();
  jc.jControl = &ctrl;
  jc.realAva = true;
  for (int i = 0; i < 7; ++i)
    if (TexturePtr t = Pic(e, "Members/m" + std::to_string(i))) jc.mbimg.push_back(Sprite::Whole(t));
  if (jc.mbimg.empty()) jc.realAva = false;
  ctrl._TheChibi = &chibi;

  GameObject& spawn_obj = e.CreateObject("JTSpawn");
  auto& spawn = spawn_obj.AddComponent<JTSpawn>();
  spawn.jControl = &ctrl;
  GameObject& container = e.CreateObject("_container");
  spawn._container = &container;
  ctrl._Spawnner = &spawn;

  auto made = std::make_shared<int>(0);
  std::vector<TexturePtr> bricks;
  for (const char* n : {"Images/block_pink", "Images/block_blue", "Images/block_green"})
    if (TexturePtr t = Pic(e, n)) bricks.push_back(t);
  TexturePtr gold = Pic(e, "Images/block");
  spawn.groupTemplate = [made, bricks, gold](Engine& en) -> GameObject& {
    const int k = (*made)++;
    const TexturePtr brick = bricks.empty() ? nullptr : bricks[k % bricks.size()];
    const Color fill = k % 2 ? style::kCoral : style::kPink;
    GameObject& g = en.CreateObject("BlockGroup");
    auto& grp = g.AddComponent<JTGroup>();
    grp._Left = &Piece(en, g, {kSideW, kBarH}, brick, fill);
    grp._Right = &Piece(en, g, {kSideW, kBarH}, brick, fill);
    grp._Bottom = &Piece(en, g, {kBottomW, kBottomH}, gold, style::kGold);
    return g;
  };

  // Feedback: a burst where the climber is lost, and a flash of the screen.
  GameObject& burst = e.CreateObject("FailBurst");
  ctrl._FailFX = &AddBurst(burst, {.texture = Pic(e, "Images/spark"), .color = style::kPink, .count = 24, .capacity = 28,
                                   .life = 0.6f, .speedMin = 2.0f, .speedMax = 5.5f, .size = 0.45f, .drag = 2.5f});
  GameObject& jump_puff = e.CreateObject("JumpPuff");
  ctrl._JumpFX = &AddBurst(jump_puff, {.texture = Pic(e, "Images/smoke"), .color = Color{1, 1, 1, 0.6f}, .additive = false,
                                       .count = 6, .capacity = 12, .life = 0.35f, .speedMin = 0.4f, .speedMax = 1.2f,
                                       .sizeEnd = 1.6f, .angle = -90, .spread = 120, .drag = 0, .order = 4});

  // ---- UI ----
  GameObject& canvas = ui::NewCanvas(e, "Canvas");

  GameObject& play = ui::NewElement(e, "_PlayLayout", canvas, ui::Fill());
  ctrl._HeightTxt = &ScoreCard(e, play, "HEIGHT", "_HeightTxt", "0");
  GameObject& quit = QuitButton(e, play, [&ctrl] { ctrl.ClickQuit(); }, 40);
  ctrl._PlayUI = &play;

  GameObject& flash = Deco(e, "Flash", canvas, ui::Fill(), kWhite.WithAlpha(0), 0);
  ctrl._Flash = flash.GetComponent<Image>();

  GameObject& pre = ui::NewElement(e, "_Pregame", canvas, ui::Fill());
  // In the empty sky above the hero, clear of the face.
  TwoSidedHint(e, pre, 720, "Tap to jump", "Climb through the gaps.\nDon't touch a block!", "jump left", "jump right");
  ctrl._Pregame = &pre;

  const EndScreen end = EndPanel(e, canvas, ctrl, "Jump Tap", [&ctrl] { ctrl.clickRetry(); });

  ctrl._Loading = &LoadingCover(e, canvas);

  for (GameObject* c : {&play, &pre}) c->SetActive(false);
  CloseArcade(e, canvas, ctrl, "Music/jump_tap", {&quit, end.home});
}

}  // namespace vellora
