// The Feel The Beat scene: the song list with its row template and the
// download dialog, the play field (camera, orb pool, pads and the miss
// catcher riding with the camera, lane guides, burst effects) and the play
// screens (loading cover, in-play interface, title banner, result card).
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/physics/physics.h"
#include "engine/render/particles.h"
#include "engine/render/sprite.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "engine/ui/canvas.h"
#include "games/beat/feel_the_beat.h"
#include "games/scene_kit.h"
#include "widgets/escape_quit.h"
#include "widgets/music_loop.h"

namespace vellora {

namespace {
using namespace ve;
using scene_kit::Deco;
using scene_kit::Pic;
using scene_kit::LoadingCover;

// Assembles the whole scene in one pass: it creates the objects, adds their components and joins
// them with plain pointers, leaving the behaviour to the components. The song library hands a
// picked song to the play component, which shares its catchers, orb builder and burst pool with
// the field and its labels and bars with the screens. Later sections use what earlier ones made,
// so the sections cannot be reordered freely: the touch pads look up catchers by index, and the
// rows need the scroll content. Sizes in the world and on the canvas are separate numbers that
// must agree. At the end the top-level containers are hidden, and the controller's start decides
// what shows first.
constexpr float kRowH = 96;
constexpr float kOrbR = 0.2f;
// The pad is narrower than the 1.2 lane spacing. An orb centred in one lane comes no nearer than
// 1.2 - 0.2 = 1.0 to the next pad's centre, outside that pad's half width of 0.5, so it cannot
// touch two pads.
constexpr float kPadW = 1.0f, kPadH = 1.0f;  // reach: |d| < kPadH / 2 + kOrbR



// With a texture the icon is drawn square-cornered in its own proportions. Without one the corner
// radius becomes half the height, so a 40 x 40 place with radius 20 shows a disc instead of an
// empty space. The texture is tested here, before it is moved into the image below.
GameObject& Icon(Engine& e, const std::string& name, GameObject& parent, const ui::Place& p, TexturePtr tex, Color c) {
  GameObject& o = Deco(e, name, parent, p, c, tex ? 0 : p.size.y * 0.5f);
  auto* img = o.GetComponent<Image>();
  img->texture = std::move(tex);
  img->preserveAspect = true;
  return o;
}

// A null texture gives a plain tinted rectangle, which is how the lane guides, pad line and pad
// rings are made. Sizes are world units, not pixels. The returned reference lets a caller keep a
// pointer to the renderer, as the orb and the catchers do.
SpriteRenderer& AddSprite(GameObject& o, TexturePtr tex, Vec2 size, Color tint, int order) {
  auto& sr = o.AddComponent<SpriteRenderer>(Sprite::Whole(std::move(tex)));
  sr.size = size;
  sr.color = tint;
  sr.sortingOrder = order;
  return sr;
}

// Indexed by lane, 0 to 3 from left to right. The guides, pads, key letters and the orb builder
// take their colours from this one table, so a lane looks the same everywhere.
const Color kLane[4] = {style::kPink, style::kGold, style::kTeal, Color::Hex(0x8E7BFF)};
}  // namespace

// Components are wired by address, so each must stay where AddComponent put it for as long as the
// others use it. The two factories set here, for orbs and for rows, can run after this function
// has returned, so they take their textures by value and no locals by reference.
void BuildFeelTheBeat(Engine& e) {
  TexturePtr orb_tex = Pic(e, "Images/orb");
  TexturePtr spark_tex = Pic(e, "Images/spark");
  TexturePtr play_tex = Pic(e, "Images/play");
  TexturePtr down_tex = Pic(e, "Images/download");

  // ---- controllers ----
  GameObject& ctrl_obj = e.CreateObject("FTBControl");
  auto& ctrl = ctrl_obj.AddComponent<FTBControl>();
  auto& lib = ctrl_obj.AddComponent<FTBSongLib>();
  // The two point at each other: the controller starts the folder check and shows the list through
  // the library, and the library builds its song paths from the controller's _SaveFolder. That
  // folder is filled in by FTBControl::Start, so no path is asked for while the scene is being
  // built.
  ctrl._TheLIB = &lib;
  lib.fControl = &ctrl;

  GameObject& play_obj = e.CreateObject("FTBPlay");
  SongSource(play_obj.AddComponent<AudioSource>());
  auto& play = play_obj.AddComponent<FTBPlay>();
  play.fControl = &ctrl;
  // PickASong passes the id, path and title of a downloaded song through this pointer; if it were
  // null the list would hide and nothing would start.
  lib._TheGamePlay = &play;

  // ---- world ----
  GameObject& cam_obj = e.CreateObject("Main Camera");
  auto& cam = cam_obj.AddComponent<Camera>();
  // Half the height of the view, so 12.8 units are visible. On a canvas 1280 px high one unit is
  // then 100 px, the ratio that makes the world lanes and the touch surfaces further down line up.
  // Changing it means changing those surfaces too.
  cam.orthographicSize = 6.4f;
  cam.backgroundColor = style::kNight;
  cam_obj.transform().localPosition = {0, 0, -20};
  play._CAM = &cam_obj;

  // Lane guides and the pad line ride with the camera.
  GameObject& gears = e.CreateObject("_Gears");
  auto& gears_ride = gears.AddComponent<FTBRider>();
  // Lane guides are children of one riding object rather than riders themselves, so their local
  // positions stay fixed while the camera moves.
  gears_ride.cam = &cam_obj;
  gears_ride.offsetY = 0;
  for (int i = 0; i < 4; ++i) {
    // Gives -1.8, -0.6, 0.6 and 1.8, centred on the camera. The catchers repeat this formula, and
    // the touch surfaces repeat it in pixels, so the three must change together.
    const float x = i * 1.2f - 1.8f;
    GameObject& band = e.CreateObject("LaneBand", &gears);
    band.transform().localPosition = {x, 0, 5};
    // At 14 units the band overshoots the 12.8 unit view by 0.6 at each end, so its ends stay out
    // of sight. The width of 1.1 leaves a gap of 0.1 between neighbours. Sorting runs from -10
    // here up to 6 for the hit bursts.
    AddSprite(band, nullptr, {1.1f, 14}, kLane[i].WithAlpha(0.06f), -10);
    GameObject& line = e.CreateObject("LaneLine", &gears);
    line.transform().localPosition = {x, 0, 5};
    AddSprite(line, nullptr, {0.03f, 14}, kLane[i].WithAlpha(0.35f), -9);
  }
  GameObject& pad_line = e.CreateObject("PadLine", &gears);
  // The same _StartY is the catchers' riding offset, so the drawn line and the places where orbs
  // are caught share one height.
  pad_line.transform().localPosition = {0, play._StartY, 5};
  AddSprite(pad_line, nullptr, {5.4f, 0.05f}, style::kInk.WithAlpha(0.5f), -8);
  play._Gears = &gears;

  // Parent of the orbs, bursts, pads and miss catcher, so hiding this one object takes the playing
  // pieces away together. The pads still get their position from their own riders.
  GameObject& field = e.CreateObject("_PlayOBJs");
  play._PlayOBJs = &field;
  GameObject& orbs = e.CreateObject("OrbContainer", &field);

  GameObject& build_obj = e.CreateObject("FTBBuild");
  auto& build = build_obj.AddComponent<FTBBuild>();
  build.plControl = &play;
  build._OrbCTN = &orbs;
  // A copy of the lane colours, in lane order, so the builder can colour an orb by its lane
  // number.
  build._CLByPosi.assign(std::begin(kLane), std::end(kLane));
  play.bControl = &build;
  // Makes one orb and returns a reference to an object the engine keeps. Position, lane and colour
  // are not set here; the factory gives just what orbs have in common.
  build._OrbPRF = [orb_tex](Engine& en) -> GameObject& {
    GameObject& o = en.CreateObject("ORB");
    auto& glow = o.AddComponent<ParticleSystem>(24);
    glow.loop = true;
    glow.playOnEnable = true;
    glow.burstCount = 0;
    // A steady stream instead of a burst: 14 particles a second living 0.6 s keep about 8 alive,
    // well under the 24 given to the constructor. Raise the rate or the lifetime and that number
    // needs another look.
    glow.emissionRate = 14;
    glow.startLifetime = 0.6f;
    glow.startSpeedMin = 0.05f;
    glow.startSpeedMax = 0.3f;
    glow.startSize = 0.5f;
    glow.sizeStart = 1.0f;
    glow.sizeEnd = 1.8f;
    glow.alphaEnd = 0;
    glow.additive = true;
    glow.sortingOrder = 2;
    auto& orb = o.AddComponent<FTBOrb>();
    orb.myPFX = &glow;
    // The picture is 0.2 * 2.6 = 0.52 across while the collider below is 0.4, so the drawn orb is
    // a little larger than the part that counts. Order 3 puts it over its own glow at 2 and the
    // pads at 1.
    orb.core = &AddSprite(o, orb_tex, {kOrbR * 2.6f, kOrbR * 2.6f}, kWhite, 3);
    auto& c = o.AddComponent<CircleCollider2D>();
    c.radius = kOrbR;
    c.isTrigger = true;
    return o;
  };

  // Eight bursts are made up front and shared by the four pads and the miss catcher, so a hit
  // during play can use one that already exists. Each has room for 24 particles and emits 16.
  build._HitPool.Fill(e, [spark_tex](Engine& en) -> GameObject& {
    GameObject& o = en.CreateObject("HitFX");
    scene_kit::AddBurst(o, {.texture = spark_tex, .count = 16, .capacity = 24, .life = 0.45f, .speedMin = 1.5f,
                            .speedMax = 4.0f, .size = 0.28f, .order = 6});
    return o;
  }, 8, &field);

  // Pads on the line play._StartY below the camera, and the miss catcher
  // under them: tall, so an orb left behind is always recycled.
  for (int i = 0; i < 4; ++i) {
    GameObject& pad = e.CreateObject("Catcher" + std::to_string(i), &field);
    // Kinematic because the rider sets the position from the camera; gravity and contacts must not
    // move a pad.
    pad.AddComponent<Rigidbody2D>().SetKinematic(true);
    auto& box = pad.AddComponent<BoxCollider2D>();
    box.size = {kPadW, kPadH};
    box.isTrigger = true;
    auto& ride = pad.AddComponent<FTBRider>();
    ride.cam = &cam_obj;
    ride.x = i * 1.2f - 1.8f;
    ride.offsetY = play._StartY;
    auto& catcher = pad.AddComponent<FTBCatcher>();
    catcher.pControl = &play;
    catcher.lane = i;
    // The greatest vertical distance between the centres of orb and pad at which they still
    // overlap: 1.0 / 2 + 0.2 = 0.7. It is derived from the collider sizes, so it follows when
    // those constants change.
    catcher.reach = kPadH / 2 + kOrbR;
    catcher._HitFX = &build._HitPool;
    catcher.glow = &AddSprite(pad, orb_tex, {1.05f, 1.05f}, kLane[i].WithAlpha(0.25f), 1);
    GameObject& ring = e.CreateObject("Ring", &pad);
    AddSprite(ring, nullptr, {0.9f, 0.08f}, kLane[i], 1);
    // Pushed in lane order, so _TheCatchers[i] is the pad of lane i; the touch surfaces rely on
    // that. The miss catcher is added after the loop and takes index 4.
    play._TheCatchers.push_back(&catcher);
  }
  GameObject& miss = e.CreateObject("MissCatcher", &field);
  miss.AddComponent<Rigidbody2D>().SetKinematic(true);
  auto& miss_box = miss.AddComponent<BoxCollider2D>();
  // Six units wide, reaching from -3 to 3, past the outer lanes at 1.8 plus an orb's radius.
  miss_box.size = {6, 10};
  miss_box.isTrigger = true;
  auto& miss_ride = miss.AddComponent<FTBRider>();
  miss_ride.cam = &cam_obj;
  // The box is placed by its centre, hence the extra 5, half its height. An orb leaves a pad's
  // reach when its centre is 0.7 below the line and first touches this box at 1.1 - 0.2 = 0.9
  // below, so 0.2 units separate the last chance of a hit from the miss.
  miss_ride.offsetY = play._StartY - 1.1f - 5;  // top edge 1.1 below the pad line
  auto& miss_catcher = miss.AddComponent<FTBCatcher>();
  // Marks it as the one that is no pad. It gets no lane, reach or glow, so code going through
  // _TheCatchers must check this flag before using those.
  miss_catcher.imThePad = false;
  miss_catcher.pControl = &play;
  miss_catcher._HitFX = &build._HitPool;
  play._TheCatchers.push_back(&miss_catcher);

  // ---- UI ----
  GameObject& canvas = ui::NewCanvas(e, "Canvas");

  // The song list.
  GameObject& list = ui::NewImage(e, "_CTNList", canvas, ui::Fill(), style::kIndigo);
  // The backdrop fills the screen but takes no touches itself; the buttons and rows on it do.
  list.GetComponent<Image>()->raycastTarget = false;
  Deco(e, "Glow", list, {{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 260}}, style::kPink.WithAlpha(0.10f), 0);
  ui::NewText(e, "Title", list, ui::Top(40, 54, 520, 70), "Feel The Beat", 54, style::kInk, TextAnchor::MiddleLeft, true);
  ui::NewText(e, "Sub", list, ui::Top(40, 124, 470, 40), "Pick a song. New songs download once.", 22, style::kMuted,
              TextAnchor::MiddleLeft);
  GameObject& quit = scene_kit::QuitButton(e, list, QuitToHome, 56);
  GameObject& timing = ui::NewButton(e, "BtnTiming", list, {{1, 1}, {1, 1}, {1, 1}, {-28, -122}, {170, 52}}, "Timing",
                                     style::kCardHi, style::kGold, 26, 24);
  // Play settings: scroll speed and lane keys, beside the timing.
  auto& settings = list.AddComponent<FTBPlaySettings>();
  GameObject& speed = ui::NewButton(e, "BtnSpeed", list, ui::Top(24, 176, 200, 48), "Speed x1.0", style::kCardHi,
                                    style::kInk, 22, 20);
  settings._SpeedLabel = speed.GetComponentInChildren<Text>(true);
  // The lambdas hold a plain pointer to the component, which sits on the list object above both
  // buttons.
  FTBPlaySettings* setp = &settings;
  speed.GetComponent<Button>()->AddListener([setp] { setp->ClickSpeed(); });
  GameObject& keys = ui::NewButton(e, "BtnKeys", list, ui::Top(236, 176, 240, 48), "Keys D F J K", style::kCardHi,
                                   style::kInk, 22, 20);
  settings._KeysLabel = keys.GetComponentInChildren<Text>(true);
  keys.GetComponent<Button>()->AddListener([setp] { setp->ClickKeys(); });
  GameObject& scroll_card = Deco(e, "ListCard", list, ui::Top(24, 236, 672, 1020), style::kNight.WithAlpha(0.55f), 36);
  RectTransform* content = nullptr;
  ui::NewScrollView(e, "SongScroll", scroll_card, ui::Fill(0, 8, 0, 8), 100, &content);
  // BuildTheList gives up early without this content or the row factory, so both are set before it
  // is called below.
  lib._TheScroll = content;
  lib._Container = &list;

  // Called once per song by BuildTheList, which then names, places and numbers the row through
  // SetMeUp. Until SetMeUp has run the item has no id and no library, so its clicks have nothing
  // to act on.
  lib._ItemPRF = [play_tex, down_tex](Engine& en) -> GameObject& {
    GameObject& row = en.CreateObject("Item");
    auto& rt = row.AddComponent<RectTransform>();
    rt.anchorMin = rt.anchorMax = {0.5f, 1};
    rt.pivot = {0.5f, 1};
    // BuildTheList reads the height from the first row and spaces rows 1.25 times that, 120 units,
    // leaving 24 between them. The highest id is at the top: with 10 songs, row 9 sits at -10, row
    // 8 at -130 and row 0 at -1090, in content 1215 high. The top anchor and pivot set above make
    // those offsets count from the content's top edge.
    rt.sizeDelta = {640, kRowH};
    auto& bg = row.AddComponent<Image>();
    bg.color = style::kCard;
    bg.cornerRadius = 28;
    auto& btn = row.AddComponent<Button>();
    auto& item = row.AddComponent<FTBCItem>();
    Deco(en, "Accent", row, {{0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {14, 0}, {8, kRowH - 36}}, style::kPink, 4);
    // The right inset of 236 keeps the text clear of the preview button, whose right edge is 100
    // in and whose width is 124: 100 + 124 = 224, leaving 12 to spare.
    GameObject& name = ui::NewText(en, "Name", row, ui::Fill(40, 28, 236, 0), "", 30, style::kInk,
                                   TextAnchor::MiddleLeft, true);
    item.theName = name.GetComponent<Text>();
    GameObject& rec = ui::NewText(en, "Record", row, ui::Fill(40, 8, 236, 60), "", 20, style::kGold,
                                  TextAnchor::MiddleLeft);
    item.record = rec.GetComponent<Text>();
    GameObject& bubble = Deco(en, "IconBack", row, {{1, 0.5f}, {1, 0.5f}, {1, 0.5f}, {-18, 0}, {68, 68}},
                              style::kCardHi, 34);
    item.icPlay = &Icon(en, "icPlay", bubble, ui::Center(2, 0, 40, 40), play_tex, style::kTeal);
    item.icDown = &Icon(en, "icDown", bubble, ui::Center(0, 0, 40, 40), down_tex, style::kGold);
    // Just a starting state. BuildTheList ends with ShowStatus, which shows the play icon and
    // preview for songs known to be on the device and the download icon for the rest, and runs
    // again whenever a folder check is applied.
    item.icDown->SetActive(false);
    // A downloaded song can be heard before it is played.
    GameObject& preview = ui::NewButton(en, "BtnPreview", row, {{1, 0.5f}, {1, 0.5f}, {1, 0.5f}, {-100, 0}, {124, 48}},
                                        "Preview", style::kCardHi, style::kTeal, 24, 20);
    item.btnPreview = &preview;
    item.previewLabel = preview.GetComponentInChildren<Text>(true);
    preview.SetActive(false);
    FTBCItem* it = &item;
    preview.GetComponent<Button>()->AddListener([it] { it->ClickPreview(); });
    // The row itself is the button for playing or downloading. The captured item lives on the same
    // row as the button, so the two go together.
    btn.AddListener([it] { it->ClickMe(); });
    return row;
  };
  // The rows are made with the scene, not when the list first shows.
  lib.BuildTheList();

  // The download dialog: swallows touches on the list while it runs.
  GameObject& dialog = ui::NewImage(e, "_DownloadDialog", canvas, ui::Fill(), style::kNight.WithAlpha(0.72f));
  GameObject& dcard = Deco(e, "Card", dialog, ui::Center(0, 0, 600, 380), style::kCard, 40);
  ui::NewText(e, "Title", dcard, ui::Top(0, 34, 600, 56), "Downloading", 40, style::kInk, TextAnchor::MiddleCenter, true);
  GameObject& dsong = ui::NewText(e, "Song", dcard, ui::Top(30, 96, 540, 44), "", 28, style::kMuted);
  lib._DTitle = dsong.GetComponent<Text>();
  GameObject& bar = ui::NewSlider(e, "_DProgress", dcard, ui::Top(50, 170, 500, 40), style::kCardHi, style::kPink,
                                  style::kInk);
  auto* slider = bar.GetComponent<Slider>();
  // RunTheDownload writes the request's progress times 10, so 0.37 shows as 3.7 and a song that
  // has been checked and put in place as 10. The bar is display only and ignores dragging.
  slider->maxValue = 10;
  slider->interactable = false;
  lib._DProgress = slider;
  GameObject& cancel = ui::NewButton(e, "BtnCancelDownload", dcard, ui::Top(180, 262, 240, 76), "Cancel",
                                     style::kCoral, style::kInk, 30, 30);
  // The variable lib is itself a reference to the component, so capturing it by reference stays
  // valid after this function returns, as long as the component lives. The captures of play and
  // list below work the same way.
  cancel.GetComponent<Button>()->AddListener([&lib] { lib.CancelTheDowload(); });
  lib._DownloadDialog = &dialog;

  // Timing: tap along to a click to find the offset, or set it by hand.
  GameObject& cal_obj = e.CreateObject("FTBCalibrate");
  cal_obj.AddComponent<AudioSource>();
  auto& cal = cal_obj.AddComponent<FTBCalibrate>();
  cal.lib = &lib;
  GameObject& calib = ui::NewImage(e, "_Calibrate", canvas, ui::Fill(), style::kIndigo);
  ui::NewText(e, "Title", calib, ui::Top(40, 54, 640, 70), "Timing", 54, style::kInk, TextAnchor::MiddleLeft, true);
  GameObject& cstatus = ui::NewText(e, "CalStatus", calib, ui::Top(40, 140, 640, 90), "", 28, style::kMuted);
  cal._Status = cstatus.GetComponent<Text>();
  // A corner radius of half the side makes the tap area look round.
  GameObject& tap = ui::NewImage(e, "CalTap", calib, ui::Top(160, 240, 400, 400), style::kCard, 200);
  GameObject& pulse = Deco(e, "Pulse", tap, ui::Center(0, 0, 260, 260), style::kPink.WithAlpha(0.2f), 130);
  // The pulse lies over the tap area; if it took touches, taps in the middle would not reach the
  // handler on CalTap.
  pulse.GetComponent<Image>()->raycastTarget = false;
  cal._Pulse = pulse.GetComponent<Image>();
  GameObject& tap_label = ui::NewText(e, "Label", tap, ui::Center(0, 0, 300, 70), "TAP", 56, style::kInk,
                                      TextAnchor::MiddleCenter, true);
  (void)tap_label;
  GameObject& ccount = ui::NewText(e, "CalCount", tap, ui::Center(0, -80, 300, 40), "", 26, style::kMuted);
  cal._Count = ccount.GetComponent<Text>();
  auto& tap_ph = tap.AddComponent<PointerHandler>();
  FTBCalibrate* calp = &cal;
  // Passes the time carried by the touch event itself, not the time of the frame that handles it,
  // since the offset is worked out from when the tap happened.
  tap_ph.onDown = [calp](const PointerEvent& ev) { calp->TapAt(ev.time_sec); };
  GameObject& again = ui::NewButton(e, "BtnCalStart", calib, ui::Top(60, 660, 280, 84), "Start", style::kPink,
                                    style::kInk, 36, 32);
  again.GetComponent<Button>()->AddListener([calp] { calp->ClickStart(); });
  cal._AgainButton = &again;
  GameObject& use = ui::NewButton(e, "BtnCalUse", calib, ui::Top(380, 660, 280, 84), "Use it", style::kTeal,
                                  style::kNight, 36, 32);
  use.GetComponent<Button>()->AddListener([calp] { calp->ClickUseSuggestion(); });
  cal._UseButton = &use;
  GameObject& cval = ui::NewText(e, "CalOffset", calib, ui::Top(40, 760, 640, 44), "", 30, style::kInk,
                                 TextAnchor::MiddleCenter, true);
  cal._OffsetValue = cval.GetComponent<Text>();
  GameObject& cslider = ui::NewSlider(e, "CalSlider", calib, ui::Top(60, 810, 600, 50), style::kCardHi, style::kGold,
                                      style::kInk);
  cal._OffsetSlider = cslider.GetComponent<Slider>();
  cal._OffsetSlider->onValueChanged = [calp](float v) { calp->OnSlider(v); };
  ui::NewText(e, "Hint", calib, ui::Top(40, 864, 640, 40),
              "Minus: orbs come later than the music says. Plus: earlier.", 22, style::kMuted);
  // The picture on its own: a flash on each click, moved until they agree.
  GameObject& pval = ui::NewText(e, "CalPicture", calib, ui::Top(40, 920, 440, 44), "", 28, style::kInk,
                                 TextAnchor::MiddleLeft, true);
  cal._PictureValue = pval.GetComponent<Text>();
  GameObject& flash = ui::NewButton(e, "BtnCalFlash", calib, ui::Top(500, 914, 180, 60), "Flash", style::kCardHi,
                                    style::kInk, 30, 28);
  flash.GetComponent<Button>()->AddListener([calp] { calp->ClickFlash(); });
  cal._FlashButton = &flash;
  GameObject& pslider = ui::NewSlider(e, "CalPictureSlider", calib, ui::Top(60, 990, 600, 50), style::kCardHi,
                                      style::kTeal, style::kInk);
  cal._PictureSlider = pslider.GetComponent<Slider>();
  cal._PictureSlider->onValueChanged = [calp](float v) { calp->OnPictureSlider(v); };
  GameObject& done = ui::NewButton(e, "BtnCalDone", calib, ui::Top(220, 1110, 280, 84), "Done", style::kCardHi,
                                   style::kInk, 36, 32);
  done.GetComponent<Button>()->AddListener([calp] { calp->ClickDone(); });
  cal._Container = &calib;
  // The list is hidden before the timing screen opens, since the two are full-screen siblings and
  // this path does not go through AllContainerBeHided.
  timing.GetComponent<Button>()->AddListener([calp, &list] {
    list.SetActive(false);
    calp->Open();
  });

  // Play screens.
  GameObject& play_ui = ui::NewElement(e, "_PlayUI", canvas, ui::Fill());
  play._PlayUI = &play_ui;

  GameObject& gui = ui::NewElement(e, "_TheGUI", play_ui, ui::Fill());
  play._TheGUI = &gui;
  for (int i = 0; i < 4; ++i) {
    // Touch surfaces over the lanes around the pad line (y 940 px on a 1280 px screen).
    GameObject& pad = ui::NewElement(e, "Pad" + std::to_string(i), gui, ui::Top(120 + i * 120.0f, 700, 120, 580));
    pad.AddComponent<PointerHandler>();
    auto& fp = pad.AddComponent<FTBPad>();
    // Lane i by index, which holds because the catchers were pushed in lane order. It is set
    // before Wire is called, as is the pointer handler.
    fp.myCatcher = play._TheCatchers[i];
    fp.Wire();
    // The desktop key of the lane, under its pad (hidden in the browser until
    // a key is pressed: a phone has none).
    GameObject& key = Deco(e, scene_kit::kKeysHint, pad, ui::Top(36, 300, 48, 48), style::kNight.WithAlpha(0.75f), 12);
    // Lets a touch on the letter through to the lane's surface beneath it.
    key.GetComponent<Image>()->raycastTarget = false;
    GameObject& kl =
        ui::NewText(e, "Label", key, ui::Fill(), FTBPlay::kLaneKeyNames[i], 26, kLane[i], TextAnchor::MiddleCenter, true);
    play._PadKeyLabels[i] = kl.GetComponent<Text>();
  }
  // The hit-error bar: a tick per hit, early to the left, late to the right.
  // It sits under the key letters, where the eye already is at a hit and no
  // orb comes down on it.
  GameObject& ebar = ui::NewElement(e, "ErrorBar", gui, ui::Top(180, 1090, 360, 40));
  Deco(e, "Track", ebar, ui::Center(0, 0, 360, 3), style::kInk.WithAlpha(0.3f), 0);
  // The band is 0.2 / 0.7 of the track, about 103 px or 51 on each side of the centre. The 0.7
  // equals the catchers' reach but is written out here, so a change to kPadH or kOrbR has to be
  // repeated by hand.
  Deco(e, "Perfect", ebar, ui::Center(0, 0, 360 * 0.2f / 0.7f, 8), style::kTeal.WithAlpha(0.4f), 0);
  Deco(e, "Centre", ebar, ui::Center(0, 0, 3, 32), style::kInk.WithAlpha(0.8f), 0);
  ui::NewText(e, "Early", ebar, {{0, 0.5f}, {0, 0.5f}, {1, 0.5f}, {-12, 0}, {110, 40}}, "EARLY", 22, style::kMuted,
              TextAnchor::MiddleRight, true);
  ui::NewText(e, "Late", ebar, {{1, 0.5f}, {1, 0.5f}, {0, 0.5f}, {12, 0}, {110, 40}}, "LATE", 22, style::kMuted,
              TextAnchor::MiddleLeft, true);
  play._ErrorBar = ebar.GetComponent<RectTransform>();
  for (int i = 0; i < FTBPlay::kErrorTicks; ++i) {
    // A fixed set of ticks, made fully transparent, so that showing a hit needs no new object
    // during play.
    GameObject& tick = Deco(e, "Tick", ebar, ui::Center(0, 0, 4, 28), style::kGold.WithAlpha(0), 0);
    tick.GetComponent<Image>()->raycastTarget = false;
    play._ErrorTicks.push_back(tick.GetComponent<Image>());
  }
  GameObject& top = Deco(e, "TopBar", gui, ui::Top(20, 30, 680, 110), style::kNight.WithAlpha(0.7f), 34);
  GameObject& prog = ui::NewSlider(e, "_ProSlide", top, ui::Top(28, 35, 340, 40), style::kCardHi, style::kPink,
                                   style::kInk);
  play._ProSlide = prog.GetComponent<Slider>();
  play._ProSlide->interactable = false;
  GameObject& ppause = ui::NewButton(e, "BtnPause", top, ui::Top(390, 25, 130, 60), "Pause", style::kCardHi,
                                     style::kInk, 30, 26);
  ppause.GetComponent<Button>()->AddListener([&play] { play.ClickPause(); });
  play._PauseButton = &ppause;
  GameObject& pquit = ui::NewButton(e, "BtnPlayQuit", top, ui::Top(530, 25, 130, 60), "Quit", style::kCardHi,
                                    style::kInk, 30, 26);
  pquit.GetComponent<Button>()->AddListener([&play] { play.ClickQuit(); });
  GameObject& quality = ui::NewText(e, "tapQuality", gui, ui::Top(60, 420, 600, 80), "", 56, style::kGold,
                                    TextAnchor::MiddleCenter, true);
  play.tapQuality = quality.GetComponent<Text>();
  GameObject& combo = ui::NewText(e, "comboTxt", gui, ui::Top(60, 500, 600, 70), "", 48, style::kPink,
                                  TextAnchor::MiddleCenter, true);
  play.comboTxt = combo.GetComponent<Text>();

  GameObject& pre = ui::NewElement(e, "_PrePlay", play_ui, ui::Top(40, 230, 640, 180));
  play._PrePlay = &pre.AddComponent<CanvasGroup>();
  // The banner is for reading alone: touches pass through to whatever lies under it.
  play._PrePlay->blocksRaycasts = false;
  Deco(e, "Back", pre, ui::Fill(), style::kNight.WithAlpha(0.6f), 36);
  // Each line slides 30 units into a row of its own, above and below the
  // rule, so the title and the singer never cover each other.
  GameObject& song_row = ui::NewElement(e, "SongRow", pre, ui::Center(0, 45, 620, 50));
  GameObject& singer_row = ui::NewElement(e, "SingerRow", pre, ui::Center(0, -60, 620, 36));
  // The title starts 30 below its row and the singer 30 above its own, both close to the rule. At
  // the start the title spans -10 to 40 and the singer -48 to -12, on either side of the rule at
  // -11, and sliding to zero moves them apart.
  GameObject& pp_song = ui::NewElement(e, "_PPSong", song_row, ui::Center(0, -30, 620, 50));
  ui::NewText(e, "Label", pp_song, ui::Fill(), "", 40, style::kInk, TextAnchor::MiddleCenter, true);
  GameObject& pp_singer = ui::NewElement(e, "_PPSinger", singer_row, ui::Center(0, 30, 620, 36));
  ui::NewText(e, "Label", pp_singer, ui::Fill(), "Vellora", 28, style::kMuted, TextAnchor::MiddleCenter);
  GameObject& pp_line = Deco(e, "_PPLine", pre, ui::Center(0, -11, 160, 1), style::kPink, 0);
  play._PPSong = &pp_song;
  play._PPSinger = &pp_singer;
  play._PPLine = pp_line.GetComponent<RectTransform>();

  GameObject& over = ui::NewImage(e, "_Over", play_ui, ui::Fill(), style::kNight.WithAlpha(0.82f));
  GameObject& ocard = Deco(e, "Card", over, ui::Center(0, 0, 640, 1060), style::kCard, 44);
  ui::NewText(e, "Title", ocard, ui::Top(0, 40, 620, 64), "SONG COMPLETE", 46, style::kInk, TextAnchor::MiddleCenter, true);
  GameObject& otitle = ui::NewText(e, "SongName", ocard, ui::Top(30, 112, 560, 44), "", 28, style::kMuted);
  play._OverTitle = otitle.GetComponent<Text>();
  Deco(e, "Rule", ocard, ui::Top(160, 172, 300, 4), style::kPink, 2);
  GameObject& cs = ui::NewText(e, "cScore", ocard, ui::Top(20, 220, 580, 80), "", 50, style::kGold,
                               TextAnchor::MiddleCenter, true);
  play.cScore = cs.GetComponent<Text>();
  GameObject& bs = ui::NewText(e, "bScore", ocard, ui::Top(20, 296, 580, 44), "", 32, style::kMuted);
  play.bScore = bs.GetComponent<Text>();
  GameObject& acc = ui::NewText(e, "Accuracy", ocard, ui::Top(20, 340, 580, 38), "", 28, style::kTeal,
                                TextAnchor::MiddleCenter, true);
  play._AccuracyLine = acc.GetComponent<Text>();
  // Room is set aside now so that writing the result later, up to 64 characters, need not
  // allocate.
  acc.GetComponent<Text>()->text.reserve(64);
  // What the round taught: each judgement, the longest combo, the hit error
  // and its early/late plot.
  GameObject& brk = ui::NewText(e, "Breakdown", ocard, ui::Top(20, 384, 600, 40), "", 24, style::kInk);
  play._Breakdown = brk.GetComponent<Text>();
  GameObject& cmb = ui::NewText(e, "LongestCombo", ocard, ui::Top(20, 424, 600, 36), "", 24, style::kMuted);
  play._ComboLine = cmb.GetComponent<Text>();
  GameObject& err = ui::NewText(e, "HitError", ocard, ui::Top(20, 464, 600, 36), "", 24, style::kMuted);
  play._ErrorLine = err.GetComponent<Text>();
  GameObject& plot = Deco(e, "ErrorPlot", ocard, ui::Top(50, 512, 540, 150), style::kNight.WithAlpha(0.5f), 16);
  GameObject& bars = ui::NewElement(e, "Bars", plot, ui::Fill(10, 10, 10, 12));
  for (int i = 0; i < FTBPlay::kHistBins; ++i) {
    const float ax = (i + 0.5f) / FTBPlay::kHistBins;
    // Distance of the bin's middle from a perfect hit, in milliseconds, with the sign dropped so
    // early and late share colours. With a span of 200 and 20 bins, bin 0 has its middle at -190
    // and gives 190, coral; bin 9 gives 10, teal; bin 13 gives 70, just past the 66.7 limit, so
    // gold.
    const float centre = std::fabs(-FTBPlay::kHistSpanMs + (i + 0.5f) * 2 * FTBPlay::kHistSpanMs / FTBPlay::kHistBins);
    const Color c = centre <= 200.0f / 3 ? style::kTeal : centre <= 400.0f / 3 ? style::kGold : style::kCoral;
    // Anchored and pivoted at the bottom with no height, so setting the height later makes the bar
    // grow upward from the base.
    GameObject& bar = Deco(e, "Bar", bars, {{ax, 0}, {ax, 0}, {0.5f, 0}, {0, 0}, {16, 0}}, c, 3);
    play._HistBars.push_back(bar.GetComponent<RectTransform>());
  }
  // The tallest a bar may be: the plot is 150 high and the insets take 10 and 12, leaving 128, so
  // a full bar stops 4 short of the edge.
  play._HistHeight = 124;
  // The bars have equal insets left and right, so the middle of the plot is zero error.
  Deco(e, "OnBeat", plot, ui::Center(0, 0, 2, 150), style::kInk.WithAlpha(0.5f), 0);
  ui::NewText(e, "Early", ocard, ui::Top(50, 666, 200, 30), "early", 20, style::kMuted, TextAnchor::MiddleLeft);
  ui::NewText(e, "Late", ocard, ui::Top(390, 666, 200, 30), "late", 20, style::kMuted, TextAnchor::MiddleRight);
  // This song's own offset (its audio against its map), in 5 ms steps.
  GameObject& soff = ui::NewText(e, "SongOffset", ocard, ui::Top(150, 704, 340, 44), "", 22, style::kMuted);
  play._SongOffsetLine = soff.GetComponent<Text>();
  play._SongOffsetLine->text.reserve(48);
  GameObject& sminus = ui::NewButton(e, "BtnSongOffsetDown", ocard, ui::Top(80, 700, 60, 52), "-", style::kCardHi,
                                     style::kInk, 30, 26);
  // The sign is the direction and the 5 is milliseconds; the plus button passes the opposite value
  // to the same method.
  sminus.GetComponent<Button>()->AddListener([&play] { play.ClickSongOffset(-5); });
  GameObject& splus = ui::NewButton(e, "BtnSongOffsetUp", ocard, ui::Top(500, 700, 60, 52), "+", style::kCardHi,
                                    style::kInk, 30, 26);
  splus.GetComponent<Button>()->AddListener([&play] { play.ClickSongOffset(5); });
  GameObject& offer = ui::NewElement(e, "OffsetOffer", ocard, ui::Top(20, 762, 600, 130));
  GameObject& offer_t = ui::NewText(e, "OfferText", offer, ui::Top(0, 0, 600, 44), "", 24, style::kGold);
  play._OffsetOfferText = offer_t.GetComponent<Text>();
  GameObject& apply = ui::NewButton(e, "BtnApplyOffset", offer, ui::Top(180, 52, 240, 70), "Apply", style::kTeal,
                                    style::kNight, 30, 28);
  apply.GetComponent<Button>()->AddListener([&play] { play.ClickApplySuggestedOffset(); });
  play._OffsetOffer = &offer;
  // Hidden until the play code has an offset to suggest, so the card does not open with an empty
  // offer.
  offer.SetActive(false);
  GameObject& replay = ui::NewButton(e, "BtnReplay", ocard, ui::Top(60, 900, 240, 90), "Replay", style::kPink,
                                     style::kInk, 36, 34);
  replay.GetComponent<Button>()->AddListener([&play] { play.ClickReplayGame(); });
  GameObject& back = ui::NewButton(e, "BtnSongs", ocard, ui::Top(340, 900, 240, 90), "Songs", style::kCardHi,
                                   style::kInk, 36, 34);
  back.GetComponent<Button>()->AddListener([&play] { play.ClickQuit(); });
  play._Over = &over;

  // Pause: the music and the song clock stop together and go on together.
  GameObject& paused = ui::NewImage(e, "_Paused", play_ui, ui::Fill(), style::kNight.WithAlpha(0.8f));
  GameObject& pcard = Deco(e, "Card", paused, ui::Center(0, 0, 560, 520), style::kCard, 40);
  ui::NewText(e, "Title", pcard, ui::Top(0, 50, 560, 70), "PAUSED", 50, style::kInk, TextAnchor::MiddleCenter, true);
  GameObject& resume = ui::NewButton(e, "BtnResume", pcard, ui::Top(130, 160, 300, 90), "Resume", style::kPink,
                                     style::kInk, 36, 34);
  resume.GetComponent<Button>()->AddListener([&play] { play.ClickResume(); });
  GameObject& restart = ui::NewButton(e, "BtnRestart", pcard, ui::Top(130, 280, 300, 80), "Restart", style::kCardHi,
                                      style::kInk, 34, 30);
  restart.GetComponent<Button>()->AddListener([&play] { play.ClickRestart(); });
  GameObject& pq = ui::NewButton(e, "BtnPauseQuit", pcard, ui::Top(130, 390, 300, 80), "Quit", style::kCardHi,
                                 style::kInk, 34, 30);
  pq.GetComponent<Button>()->AddListener([&play] { play.ClickQuit(); });
  play._Paused = &paused;
  // The loop at the end hides the top-level containers, not the panels within them. Without this
  // the pause screen would appear along with _PlayUI; the countdown is switched off for the same
  // reason.
  paused.SetActive(false);
  GameObject& count = ui::NewText(e, "Countdown", play_ui, ui::Center(0, 80, 300, 220), "", 180, style::kInk,
                                  TextAnchor::MiddleCenter, true);
  play._Countdown = count.GetComponent<Text>();
  count.SetActive(false);

  // Made after the other play screens, so that it covers them while a song loads.
  GameObject& loading = LoadingCover(e, play_ui);
  play._Loading = &loading;

  // The screens and world groups that AllContainerBeHided switches off together. The controller,
  // play, build and calibration objects are left out because they must keep running while their
  // screens are hidden; the library's Update, for one, picks up a finished folder check before the
  // list has been shown.
  ctrl._AllContainer = {&list, &dialog, &play_ui, &field, &gears, &calib};
  // Hidden from the start, so nothing flashes up before the connection check. FTBControl::Start
  // hides them again, and the list appears once the check has succeeded and the folder scan is
  // applied.
  for (GameObject* c : ctrl._AllContainer) c->SetActive(false);
  // Escape in a song pauses it, as in any rhythm game, rather than throwing
  // the run away; on the pause screen it resumes, and Quit stays a tap away.
  AddEscapeQuit(e, {&cancel, &resume, &ppause, &pquit, &back, &quit});
}

}  // namespace vellora
