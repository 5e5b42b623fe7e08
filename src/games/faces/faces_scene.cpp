// The Eyes, Noses, Lips scene: a header (quit, level, flowers), the photo
// container with its window at the top, the question container below it
// (hearts, four name options, the wider-window help), the loading cover,
// and the lives and flowers dialogs above everything.
#include <cmath>
#include <string>
#include <vector>

#include "economy/flowers.h"
#include "economy/flowers_view.h"
#include "economy/lives.h"
#include "economy/lives_view.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/render/renderer.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "games/faces/faces.h"
#include "games/scene_kit.h"
#include "widgets/escape_quit.h"

namespace vellora {

namespace {
using namespace ve;
using namespace scene_kit;

constexpr int kOptions = 4;
constexpr float kCover = 4000;  // shutters reach past any screen



GameObject& Icon(Engine& e, const std::string& name, GameObject& parent, const ui::Place& p, const char* path) {
  GameObject& o = Deco(e, name, parent, p, kWhite);
  if (TexturePtr t = Pic(e, path)) o.GetComponent<Image>()->SetTexture(t);
  o.GetComponent<Image>()->preserveAspect = true;
  return o;
}

// A white bar across whose outermost texels are clear (w or h is 1: the
// bar's length, kept solid so the corners close): stretched over a frame
// edge, bilinear sampling fades it over about a pixel, so a tilted
// window's edges are smooth, not stair-stepped.
TexturePtr SoftBar(Engine& e, int w, int h) {
  auto* r = e.Get<Renderer>();
  if (!r) return nullptr;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((w > 1 && (x == 0 || x == w - 1)) || (h > 1 && (y == 0 || y == h - 1)))
        px[(static_cast<size_t>(y) * w + x) * 4 + 3] = 0;
  return r->CreateTexture(w, h, px.data());
}

// The window: transparent in the middle, four shutters around it hide the
// rest of the photo, and a pink frame marks its edge. The shutters are
// children, so they move, turn and grow with it while the photo stays put.
// Each frame edge is 6 px across, one pixel of it fading on either side,
// and lies over the shutter's edge (2 px out), hiding it.
GameObject& BuildWindow(Engine& e, GameObject& container) {
  GameObject& win = ui::NewElement(e, "theWindow", container, ui::Center(0, 0, 80, 50));
  const Color shade = style::kNight;
  Deco(e, "CoverTop", win, {{0.5f, 1}, {0.5f, 1}, {0.5f, 0}, {0, 2}, {kCover * 2, kCover}}, shade);
  Deco(e, "CoverBottom", win, {{0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {0, -2}, {kCover * 2, kCover}}, shade);
  Deco(e, "CoverLeft", win, {{0, 0}, {0, 1}, {1, 0.5f}, {-2, 0}, {kCover, 4}}, shade);
  Deco(e, "CoverRight", win, {{1, 0}, {1, 1}, {0, 0.5f}, {2, 0}, {kCover, 4}}, shade);
  const Color edge = style::kPink;
  const TexturePtr across = SoftBar(e, 1, 6), along = SoftBar(e, 6, 1);
  auto bar = [&](const char* name, const ui::Place& p, const TexturePtr& t) {
    GameObject& o = Deco(e, name, win, p, edge);
    if (t) o.GetComponent<Image>()->SetTexture(t);
  };
  bar("EdgeTop", {{0, 1}, {1, 1}, {0.5f, 0}, {0, -1}, {8, 6}}, across);
  bar("EdgeBottom", {{0, 0}, {1, 0}, {0.5f, 1}, {0, 1}, {8, 6}}, across);
  bar("EdgeLeft", {{0, 0}, {0, 1}, {1, 0.5f}, {1, 0}, {6, 6}}, along);
  bar("EdgeRight", {{1, 0}, {1, 1}, {0, 0.5f}, {-1, 0}, {6, 6}}, along);
  return win;
}
}  // namespace

void BuildEyesNosesLips(Engine& e) {
  GameObject& canvas_obj = ui::NewCanvas(e, "Canvas");

  // ---- background and header ----
  Deco(e, "Background", canvas_obj, ui::Fill(), style::kIndigo);
  Deco(e, "GlowLow", canvas_obj, {{0.5f, 0}, {0.5f, 0}, {0.5f, 0.5f}, {-280, 140}, {560, 560}},
       style::kCoral.WithAlpha(0.07f), 280);
  Deco(e, "GlowMid", canvas_obj, {{1, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {-40, -60}, {480, 480}},
       style::kPink.WithAlpha(0.08f), 240);
  GameObject& header = ui::NewElement(e, "Header", canvas_obj, {{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 80}});
  GameObject& quit = ui::NewButton(e, "BtnQuit", header, ui::Top(20, 12, 120, 56), "Quit", style::kCardHi, style::kInk,
                                   28, 26);
  GameObject& lvl = ui::NewText(e, "_LvlText", header, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {-30, 0}, {300, 60}},
                                "", 34, style::kInk, TextAnchor::MiddleCenter, true);

  // ---- controllers ----
  GameObject& ctrl = e.CreateObject("ENL_Main");
  ctrl.AddComponent<AudioSource>();
  auto& main = ctrl.AddComponent<ENL_Main>();
  main.soundFX = {Sfx(e, "Sfx/wrong"), Sfx(e, "Sfx/levelcomplete")};
  main.cvScaler = canvas_obj.GetComponent<Canvas>();
  main._LvlText = lvl.GetComponent<Text>();
  GameObject& play_obj = e.CreateObject("ENL_Play");
  play_obj.AddComponent<AudioSource>().SetClip(Sfx(e, "Sfx/coin"));
  auto& play = play_obj.AddComponent<ENL_Play>();
  play.mControl = &main;
  main.plControl = &play;
  quit.GetComponent<Button>()->AddListener([&main] { main.ClickQuit(); });

  // ---- the level screen ----
  GameObject& area = ui::NewElement(e, "_PlayArea", canvas_obj, ui::Fill());
  main._PlayArea = &area;

  GameObject& pc = ui::NewElement(e, "_PContainer", area, {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -80}, {720, 405}});
  pc.AddComponent<RectMask>();  // the shutters end at the container's edge
  main._PContainer = pc.GetComponent<RectTransform>();
  GameObject& photo = ui::NewImage(e, "thePhoto", pc, ui::Fill(), kWhite);
  photo.GetComponent<Image>()->raycastTarget = false;
  play.thePhoto = photo.GetComponent<Image>();
  GameObject& win = BuildWindow(e, pc);
  play.theWindow = win.GetComponent<RectTransform>();

  GameObject& qc = ui::NewElement(e, "_QContainer", area, {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -485}, {720, 785}});
  main._QContainer = qc.GetComponent<RectTransform>();
  Deco(e, "QuestionCard", qc, ui::Fill(24, 0, 24, 96), style::kCard, 40);
  ui::NewText(e, "Prompt", qc, ui::Top(0, 112, 720, 50), "Who is in the photo?", 32, style::kInk,
              TextAnchor::MiddleCenter, true);
  ui::NewText(e, "Hint", qc, ui::Top(0, 160, 720, 36), "A wrong name costs a life", 24, style::kMuted,
              TextAnchor::MiddleCenter);
  for (int i = 0; i < kOptions; ++i) {
    const std::string n = std::to_string(i);
    GameObject& opt = ui::NewImage(e, "Option" + n, qc, ui::Top(64, 212 + i * 104, 592, 88), style::kCardHi, 44);
    opt.AddComponent<Button>().AddListener([&play, i] { play.UserAnswer(i); });
    Deco(e, "Dot", opt, ui::Top(24, 24, 40, 40), i % 2 ? style::kCoral : style::kPink, 20);
    GameObject& label = ui::NewText(e, "Label", opt, ui::Fill(88, 0, 24, 0), "", 32, style::kInk,
                                    TextAnchor::MiddleLeft, true);
    play._Opts.push_back(&opt);
    play._MNames.push_back(label.GetComponent<Text>());
  }

  // Helps: the wider window for flowers; the second help has no use here.
  GameObject& wide = ui::NewImage(e, "BtnHelpWider", qc, ui::Top(64, 642, 592, 96), style::kPink, 48);
  wide.AddComponent<Button>().AddListener([&main] { main.ClickHelpWider(); });
  ui::NewText(e, "Label", wide, ui::Fill(32, 0, 200, 0), "Wider window", 32, style::kInk, TextAnchor::MiddleLeft, true);
  GameObject& price = Deco(e, "PricePill", wide, ui::Top(412, 18, 160, 60), style::kNight.WithAlpha(0.45f), 30);
  Icon(e, "Flower", price, ui::Top(14, 8, 44, 44), "Images/flower");
  GameObject& pw = ui::NewText(e, "_PriceWide", price, ui::Fill(64, 0, 12, 0), "", 30, style::kGold,
                               TextAnchor::MiddleCenter, true);
  main._PriceWide = pw.GetComponent<Text>();
  GameObject& remove = ui::NewImage(e, "_BTNHelpRemove", qc, ui::Top(64, 642, 592, 96), style::kCardHi, 48);
  GameObject& pr = ui::NewText(e, "_PriceRemove", remove, ui::Fill(), "", 30, style::kGold, TextAnchor::MiddleCenter,
                               true);
  main._PriceRemove = pr.GetComponent<Text>();
  main._BTNHelpRemove = &remove;
  remove.SetActive(false);

  // ---- loading cover ----
  // Below the header band, so Quit stays reachable while a photo loads.
  GameObject& loading_area = ui::NewElement(e, "LoadingArea", canvas_obj, ui::Fill(0, 0, 0, 80));
  GameObject& loading = LoadingCover(e, loading_area, {.title = "Eyes, Noses, Lips",
                                                       .subtitle = "Loading the photo...",
                                                       .opaque = false,
                                                       .offset = {0, 60}});
  main._Loading = &loading;

  // ---- lives and flowers, drawn above the level ----
  FlowersView fv = BuildFlowerWallet(e, canvas_obj, ui::Top(510, 12, 190, 56));
  LivesView lv = BuildLives(e, canvas_obj, ui::Top(165, 20, 390, 64), fv.wallet, &ctrl);
  // The hearts sit in the question card; the dialogs stay on the canvas.
  lv.hearts->SetParent(&qc);
  main.fManager = fv.wallet;
  main.lManager = lv.lives;
  // The wallet's panel and the no-life dialog come after the hearts' row.
  fv.panel->SetParent(&canvas_obj);
  lv.dialog->SetParent(&canvas_obj);

  area.SetActive(false);
  loading.SetActive(true);
  AddEscapeQuit(e, {canvas_obj.FindDescendant("BtnCloseLives"), canvas_obj.FindDescendant("BtnClosePanel"), &quit});
}

}  // namespace vellora
