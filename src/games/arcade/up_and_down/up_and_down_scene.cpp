// The Up and Down scene: camera, the lane stripes, the character, the coin
// and its zone, the monster spawner with its template and container, the
// side zones that take back crossing monsters, and the three UI containers.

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
#include "games/arcade/up_and_down/up_and_down.h"
#include "core/my_utils.h"
#include "hub/end_game.h"
#include "games/arcade/parallax.h"
#include "widgets/escape_quit.h"
#include "widgets/music_loop.h"

namespace vellora {

namespace {
using namespace ve;
using namespace scene_kit;

// The character at scale 1: 0.5 while waiting, 0.25 (0.6 units) in play.
constexpr float kCharSize = 2.4f;
// Smaller than the 0.8 between lanes. Even at the largest release scale of 1.3 the collider is
// 0.72 * 0.7 * 1.3, about 0.66 high, so monsters in neighbouring lanes do not overlap.
constexpr float kMonsterSize = 0.72f;

}  // namespace

// Creates the objects and joins the control, the spawner and the triggers by pointer; no round
// starts here. That happens in UDControl::Start, which has the spawner fill its pool and then
// shows the play and instruction layers.
void BuildUpAndDown(Engine& e) {
  Renderer* r = e.Get<Renderer>();

  // ---- world ----
  GameObject& cam_obj = ArcadeCamera(e, 5.0f, "updown", -50);

  // Faint stripes on the monster lanes and a centre line for the run.
  GameObject& field = e.CreateObject("Field");
  for (int i = 0; i < UDSpawn::kLanes; ++i) {
    GameObject& s = e.CreateObject("Lane", &field);
    // The same formula as in UDSpawn::PrepareEnemies. Change both or the stripes will no longer
    // lie under the monsters.
    s.transform().localPosition = {0, 0.8f * i - 3.2f, 5};
    AddSprite(s, nullptr, {8, 0.62f}, (i % 2 ? style::kCard : style::kNight).WithAlpha(0.55f), -10);
  }
  GameObject& track = e.CreateObject("Track", &field);
  track.transform().localPosition = {0, 0, 4};
  AddSprite(track, nullptr, {0.06f, 9}, style::kPink.WithAlpha(0.35f), -9);
  // These are the two heights between which aCoinCollected moves the coin.
  for (float y : {3.5f, -3.5f}) {
    GameObject& pad = e.CreateObject("CoinPad", &field);
    pad.transform().localPosition = {0, y, 4};
    AddSprite(pad, nullptr, {1.1f, 0.08f}, style::kGold.WithAlpha(0.45f), -9);
  }

  auto& ctrl = AddControl<UDControl>(e, "UDControl");
  ctrl.soundFX = {FirstClip(e, {"Sfx/pop", "Sfx/coin"}), FirstClip(e, {"Sfx/fail", "Sfx/hit"})};

  GameObject& ch = e.CreateObject("Character");
  // UDControl::Update sets the position directly, so the body is kinematic and gravity has no part
  // in the run.
  ch.AddComponent<Rigidbody2D>().SetKinematic(true);
  auto& cc = ch.AddComponent<CircleCollider2D>();
  // The zone's radius is 0.96 against 1.2 for the picture, so the edge of the portrait can overlap
  // a monster a little before it counts as a hit.
  cc.radius = kCharSize * 0.4f;
  cc.isTrigger = true;
  AddSprite(ch, nullptr, {kCharSize, kCharSize}, kWhite, 5);
  ch.transform().localPosition = {0, -2, 0};
  ch.transform().localScale = {0.5f, 0.5f, 1};
  ctrl._Character = &ch;
  // Without a renderer mbPhoto stays empty, and PreloadComplete then leaves the sprite as it is.
  if (r) {
    const Color accents[7] = {style::kPink, style::kTeal, style::kGold, style::kCoral,
                              Color::Hex(0x8E7BFF), Color::Hex(0x5CC8FF), Color::Hex(0xFF8FD0)};
    for (int i = 0; i < 7; ++i) ctrl.mbPhoto.push_back(Sprite::Whole(RoundPortrait(e, i, accents[i], 160, 8)));
  }

  GameObject& coin = e.CreateObject("TheCoin");
  auto& coin_zone = coin.AddComponent<CircleCollider2D>();
  coin_zone.radius = 0.3f;
  coin_zone.isTrigger = true;
  auto& coin_trig = coin.AddComponent<UDTrigger>();
  coin_trig.mType = MyType::Coin;
  coin_trig.uControl = &ctrl;
  if (TexturePtr t = Pic(e, "Images/coin")) AddSprite(coin, t, {0.62f, 0.62f}, kWhite, 4);
  else AddSprite(coin, nullptr, {0.5f, 0.5f}, style::kGold, 4);
  coin.transform().localPosition = {0, 3.5f, 0};
  ctrl._TheCoin = &coin;

  GameObject& spawn_obj = e.CreateObject("UDSpawn");
  auto& spawn = spawn_obj.AddComponent<UDSpawn>();
  GameObject& monsters = e.CreateObject("Monsters");
  spawn._Container = &monsters;
  // The two need each other: the control asks the spawner to prepare, and the spawner reports back
  // through uControl. Without this link PreloadComplete would not be called and the state would
  // not reach Ready.
  spawn.uControl = &ctrl;
  ctrl._Spawnner = &spawn;
  TexturePtr monster_tex = Pic(e, "Images/monster");
  // The template leaves uControl null. PrepareEnemies fills it in for the pool, and the sweeper
  // below gets it by hand; a monster without it passes through the character with no effect.
  spawn.monsterTemplate = [monster_tex](Engine& en) -> GameObject& {
    GameObject& m = en.CreateObject("Monster");
    m.AddComponent<Rigidbody2D>().SetKinematic(true);
    auto& box = m.AddComponent<BoxCollider2D>();
    box.size = {kMonsterSize * 0.8f, kMonsterSize * 0.7f};
    box.isTrigger = true;
    if (monster_tex) AddSprite(m, monster_tex, {kMonsterSize, kMonsterSize}, kWhite, 3);
    else AddSprite(m, nullptr, {kMonsterSize, kMonsterSize}, style::kCoral, 3);
    m.AddComponent<UDEnm>();
    return m;
  };

  // Capturing the engine by reference is enough because the helper is called only inside this
  // function. The slowest particles get 0.4 of the given speed: 4.5 gives a range of 1.8 to 4.5.
  auto burst = [&e](const char* name, const char* tex, Color c, int n, float speed) -> ParticleSystem& {
    GameObject& o = e.CreateObject(name);
    return AddBurst(o, {.texture = Pic(e, tex), .color = c, .count = n, .capacity = n + 4, .life = 0.5f,
                        .speedMin = speed * 0.4f, .speedMax = speed, .size = 0.4f});
  };
  ctrl._CoinFX = &burst("CoinFX", "Images/spark", style::kGold, 18, 4.5f);
  ctrl._HitFX = &burst("HitFX", "Images/spark", style::kPink, 26, 5.5f);

  // The sweeper: bigger, red, and fast, for a character waiting at an end.
  {
    // Made straight from the template and not added to mtPool, so the spawner can never pick it
    // for a lane. It is active but still until PreloadComplete hides it, as movingE starts out
    // false.
    GameObject& sw = spawn.monsterTemplate(e);
    sw.SetName("Monster");
    sw.transform().localScale = {1.35f, 1.35f, 1};
    if (auto* sr = sw.GetComponent<SpriteRenderer>()) sr->color = Color::Hex(0xFF5A6E);
    auto* enm = sw.GetComponent<UDEnm>();
    enm->uControl = &ctrl;
    ctrl._Sweeper = enm;
    // Only a parking place: SendSweeper sets the side, the height and the facing anew before each
    // run.
    sw.transform().localPosition = {UDSpawn::kStartX, 4, 0};
  }

  // Beyond the start points at +-3.8 (and a monster's half width), so a
  // monster just released never touches the zone on its own side.
  for (int side = -1; side <= 1; side += 2) {
    GameObject& z = e.CreateObject(side < 0 ? "RespawnLeft" : "RespawnRight");
    auto& box = z.AddComponent<BoxCollider2D>();
    // Centred at 5.5 and 2 wide, a zone begins at 4.5. The widest monster is the sweeper, with a
    // half width of 0.72 * 0.8 * 1.35 / 2, about 0.39, so at its start it reaches only 4.19. The
    // height of 12 covers the sweeper's runs at up to 4.3 as well as the lanes.
    box.size = {2, 12};
    box.isTrigger = true;
    auto& trig = z.AddComponent<UDTrigger>();
    trig.mType = MyType::Respawn;
    trig.uControl = &ctrl;
    z.transform().localPosition = {side * 5.5f, 0, 0};
  }

  // ---- UI ----
  GameObject& canvas = ui::NewCanvas(e, "Canvas");

  GameObject& play = ui::NewElement(e, "_Playlayout", canvas, ui::Fill());
  Text& score = ScorePill(e, play, {{0, 1}, {0, 1}, {0, 1}, {24, -36}, {250, 80}}, "", "score: 0", "_ScoreTxt", 42);
  ctrl._ScoreTxt = &score;
  // The text sits inside its backing, so the parent is kept as well and the two are shown and
  // hidden together.
  ctrl._ScorePill = score.gameObject().parent();
  GameObject& quit = QuitButton(e, play, QuitToHome, 40);
  ctrl._PlayUI = &play;

  // Fully transparent until imHit sets its alpha to 0.5 and fades it back to 0.
  GameObject& flash = Deco(e, "Flash", canvas, ui::Fill(), kWhite.WithAlpha(0), 0);
  ctrl._Flash = flash.GetComponent<Image>();

  GameObject& instruct = ui::NewElement(e, "_Instruct", canvas, ui::Fill());
  GameObject& card = Deco(e, "StartCard", instruct, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 120}, {600, 250}},
                          style::kNight.WithAlpha(0.86f), 44);
  ui::NewText(e, "Title", card, ui::Top(0, 26, 600, 56), "Tap to turn around", 42, style::kInk, TextAnchor::MiddleCenter, true);
  ui::NewText(e, "Sub", card, ui::Top(30, 92, 540, 80), "Grab the coins at the top and the bottom.\nDodge the monsters!", 26,
              style::kMuted, TextAnchor::MiddleCenter);
  GameObject& go = Deco(e, "TapPill", card, ui::Top(170, 180, 260, 52), style::kPink, 26);
  ui::NewText(e, "Label", go, ui::Fill(), "tap to start", 26, style::kInk, TextAnchor::MiddleCenter, true);
  ctrl._Pregame = &instruct;

  const EndScreen end = EndPanel(e, canvas, ctrl, "Up and Down", [&ctrl] { ctrl.clickReplay(); });

  // Both layers stay hidden until PreloadComplete shows them, once the pool is ready.
  for (GameObject* c : {&play, &instruct}) c->SetActive(false);
  CloseArcade(e, canvas, ctrl, "Music/up_and_down", {&quit, end.home});
}

}  // namespace vellora
