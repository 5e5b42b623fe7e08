// The "Home" scene. Sections: palette and helpers / main screen / tile
// groups / entrance quiz / daily dialog / consent / cover and toast /
// persistent-object templates and wiring.
#include "hub/home_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "content/games.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "economy/ads_network.h"
#include "economy/daily_display.h"
#include "economy/daily_mission.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/render/renderer.h"
#include "engine/res/resources.h"
#include "engine/store/store.h"
#include "engine/ui/builder.h"
#include "widgets/music_loop.h"
#include "hub/home_control.h"
#include "hub/home_item.h"
#include "hub/policy_view.h"
#include "hub/settings_panel.h"
#include "hub/unlock_game.h"
#include "promo/banner_view.h"
#include "promo/my_promotion.h"
#include "widgets/answer_mark.h"

namespace vellora {

namespace {

using ve::Color;
using ve::GameObject;
using ve::TextAnchor;
namespace ui = ve::ui;

// ---- palette and helpers ----

const Color kBgTop = Color::Hex(0x2B1A63);
const Color kBgBottom = Color::Hex(0x120B2E);
const Color kCard = Color::Hex(0x2A1D5E);
const Color kCardHi = Color::Hex(0x3A2B78);
const Color kChip = Color::Hex(0x1E1442);
const Color kInk = Color::Hex(0xFFFFFF);
const Color kMuted = Color::Hex(0xC3BCEB);
const Color kPink = Color::Hex(0xFF5C8A);
const Color kPinkSoft = Color::Hex(0xFF9DBA);
const Color kCoral = Color::Hex(0xFF8A4C);
const Color kGold = Color::Hex(0xFFC94A);
const Color kTeal = Color::Hex(0x27C29A);
const Color kIndigo = Color::Hex(0x6C7BFF);
const Color kViolet = Color::Hex(0x9B6BFF);
const Color kIndicatorOff = Color::Hex(0x5E5690);

struct GroupLook {
  const char* title;
  const char* subtitle;  // after the number of its games, when `counted`
  const char* icon;
  Color from, to;
  bool counted = false;
};
const GroupLook kGroups[5] = {
    {"Arcade", " quick games", "Images/tile2", kCoral, kPink, true},
    {"Music Quiz", " song quizzes", "Images/tile5", kViolet, kIndigo, true},
    {"Puzzle & Rhythm", "Faces and beats", "Images/tile10", Color::Hex(0x34D1B0), Color::Hex(0x2A7FD4)},
    {"Duel", "2 players, 1 phone", "Images/tile6", kPink, Color::Hex(0xC04BD8)},
    {"Gallery", "Photos of the members", "Members/m3", kGold, kCoral},
};

ve::TexturePtr Picture(ve::Engine& e, const std::string& path) {
  auto* res = e.Get<ve::Resources>();
  return res ? res->LoadPicture(path) : nullptr;
}

GameObject& Img(ve::Engine& e, const std::string& name, GameObject& parent, const ui::Place& p, Color c,
                float radius = 0) {
  GameObject& o = ui::NewImage(e, name, parent, p, c, radius);
  o.GetComponent<ve::Image>()->raycastTarget = false;
  return o;
}

// A picture, or a plain rounded shape in `fallback` when the file is missing.
GameObject& Pic(ve::Engine& e, const std::string& name, GameObject& parent, const ui::Place& p, const std::string& path,
                Color fallback, float radius = 0, bool keep_aspect = true) {
  GameObject& o = Img(e, name, parent, p, kInk, radius);
  auto* img = o.GetComponent<ve::Image>();
  if (auto tex = Picture(e, path)) {
    img->SetTexture(tex);
    img->preserveAspect = keep_aspect;
  } else {
    img->color = fallback;
  }
  return o;
}

ve::Text& Txt(ve::Engine& e, const std::string& name, GameObject& parent, const ui::Place& p, const std::string& s,
              int size, Color c = kInk, TextAnchor a = TextAnchor::MiddleCenter, bool bold = false) {
  return *ui::NewText(e, name, parent, p, s, size, c, a, bold).GetComponent<ve::Text>();
}

template <class F>
GameObject& Btn(ve::Engine& e, const std::string& name, GameObject& parent, const ui::Place& p, const std::string& label,
                Color bg, F&& on_click, Color fg = kInk, float radius = 30, int font = 30) {
  GameObject& b = ui::NewButton(e, name, parent, p, label, bg, fg, radius, font);
  b.GetComponent<ve::Button>()->AddListener(std::forward<F>(on_click));
  return b;
}

// A two-colour blend. The engine's own gradient ignores rounded corners, so
// rounded elements get the blend as a small texture, which rounds.
void Gradient(GameObject& o, Color to, bool horizontal) {
  auto* img = o.GetComponent<ve::Image>();
  ve::Renderer* r = o.engine().Get<ve::Renderer>();
  if (img->cornerRadius <= 0 || !r) {
    img->gradient = horizontal ? ve::Image::Gradient::Horizontal : ve::Image::Gradient::Vertical;
    img->gradientColor = to;
    return;
  }
  constexpr int kSteps = 64;
  uint8_t px[kSteps * 2 * 4];
  for (int i = 0; i < kSteps; ++i) {
    const Color c = ve::Lerp(img->color, to, i / float(kSteps - 1));
    const uint8_t q[4] = {static_cast<uint8_t>(std::lround(c.r * 255)), static_cast<uint8_t>(std::lround(c.g * 255)),
                          static_cast<uint8_t>(std::lround(c.b * 255)), static_cast<uint8_t>(std::lround(c.a * 255))};
    for (int j = 0; j < 2; ++j) std::copy(q, q + 4, px + (horizontal ? (j * kSteps + i) : (i * 2 + j)) * 4);
  }
  ve::TexturePtr tex = horizontal ? r->CreateTexture(kSteps, 2, px) : r->CreateTexture(2, kSteps, px);
  if (!tex) return;
  // Half a texel in from the ends keeps the end colours exact.
  img->SetTexture(tex, horizontal ? ve::Rect{0.5f, 0.5f, kSteps - 1.0f, 1} : ve::Rect{0.5f, 0.5f, 1, kSteps - 1.0f});
  img->color = kInk;
}

// ---- main screen ----

struct MainRefs {
  GameObject* main = nullptr;
  GameObject* unlock_entry = nullptr;
  GameObject* footer = nullptr;
  GameObject* welcome = nullptr;
  ve::Text* welcome_text = nullptr;
  std::array<ve::Image*, 3> indicators{};
  std::vector<GameObject*> locks;
};

MainRefs BuildMain(ve::Engine& e, GameObject& canvas, HomeControl* hc) {
  MainRefs m;
  GameObject& main = ui::NewElement(e, "_CTNMain", canvas, ui::Fill());
  m.main = &main;

  // Top bar: daily missions with their three indicators, leaderboards, social page.
  GameObject& daily = Btn(e, "BtnDaily", main, ui::Top(24, 40, 330, 104), "", kCardHi,
                          [hc] { hc->ClickOpenDailyMission(); }, kInk, 32);
  Gradient(daily, Color::Hex(0x4B2F8F), true);
  Pic(e, "Icon", daily, ui::Top(16, 16, 72, 72), "Images/flower", kPink, 36);
  Txt(e, "Title", daily, ui::Top(102, 12, 220, 40), "Daily missions", 26, kInk, TextAnchor::MiddleLeft, true).wrap =
      false;
  for (int k = 0; k < 3; ++k)
    m.indicators[k] = Img(e, "Indicator" + std::to_string(k), daily, ui::Top(104 + k * 40, 60, 28, 28), kIndicatorOff, 14)
                          .GetComponent<ve::Image>();
  GameObject& boards = Btn(e, "BtnLeaderboard", main, ui::Top(720 - 24 - 104 - 16 - 104, 40, 104, 104), "", kCardHi,
                           [hc] { hc->ClickShowLeaderboard(); }, kInk, 52);
  Pic(e, "Icon", boards, ui::Center(0, 0, 60, 60), "Images/star", kGold, 30);
  GameObject& social = Btn(e, "BtnSocial", main, ui::Top(720 - 24 - 104, 40, 104, 104), "", kCardHi,
                           [hc] { hc->ClickGoFacebook(); }, kInk, 52);
  Pic(e, "Icon", social, ui::Center(0, 2, 60, 60), "Images/heart", kPink, 30);
  // Settings, between the missions and the boards (the gear is in the fallback font).
  Btn(e, "BtnSettings", main, ui::Top(366, 47, 90, 90), "\u2699", kCardHi,
      [hc] {
        if (hc->stPanel) hc->stPanel->Open();
      },
      kInk, 45, 50);

  // Logo and tagline.
  if (Picture(e, "Images/logo")) {
    Pic(e, "Logo", main, ui::Top(120, 160, 480, 240), "Images/logo", kPink);
  } else {
    Txt(e, "Logo", main, ui::Top(0, 220, 720, 120), "VELLORA", 96, kPinkSoft, TextAnchor::MiddleCenter, true);
  }
  Txt(e, "Tagline", main, ui::Top(0, 396, 720, 36), "The fan game hub", 24, kMuted).wrap = false;

  // While locked: the way into the entrance quiz.
  GameObject& entry = Img(e, "_UnlockGame", main, ui::Top(24, 450, 672, 182), kPink, 32);
  Gradient(entry, kCoral, true);
  m.unlock_entry = &entry;
  Pic(e, "Lock", entry, ui::Top(24, 41, 100, 100), "Images/lock", kGold, 20);
  Txt(e, "Title", entry, ui::Top(142, 26, 330, 44), "Entrance quiz", 32, kInk, TextAnchor::MiddleLeft, true).wrap = false;
  Txt(e, "Body", entry, ui::Top(142, 72, 330, 88), "Answer 10 questions about Vellora to unlock every game", 22, kInk,
      TextAnchor::UpperLeft);
  Btn(e, "BtnPlayQuiz", entry, ui::Top(672 - 24 - 156, 55, 156, 72), "Start", kInk, [hc] { hc->ClickPlayUnlockGame(); },
      kPink, 36, 30);

  // Once unlocked: a welcome card with the members (and the greeting song's title).
  GameObject& welcome = Img(e, "_WelcomeCard", main, ui::Top(24, 450, 672, 182), kCard, 32);
  m.welcome = &welcome;
  m.welcome_text = &Txt(e, "_WelcomeText", welcome, ui::Top(24, 14, 624, 62),
                        "Earn 2 stars in today's missions to win member photos", 24, kInk, TextAnchor::MiddleCenter, true);
  // Each face with its name under it: where a newcomer learns who is who
  // before Name Check asks.
  const auto& names = MyCommon::_Members();
  for (int i = 0; i < 7; ++i) {
    GameObject& ring = Img(e, "Member" + std::to_string(i), welcome, ui::Top(50 + i * 84, 76, 68, 68), kPinkSoft, 34);
    Pic(e, "Face", ring, ui::Fill(4, 4, 4, 4), "Members/m" + std::to_string(i), kViolet, 32, false);
    Txt(e, "MemberName" + std::to_string(i), welcome, ui::Top(42 + i * 84, 146, 84, 28),
        i < static_cast<int>(names.size()) ? names[static_cast<size_t>(i)] : "", 18, kInk, TextAnchor::MiddleCenter, true)
        .wrap = false;
  }

  // The five groups.
  const ui::Place places[5] = {ui::Top(24, 656, 328, 196), ui::Top(368, 656, 328, 196), ui::Top(24, 868, 328, 196),
                               ui::Top(368, 868, 328, 196), ui::Top(24, 1080, 672, 110)};
  for (int g = 0; g < 5; ++g) {
    const GroupLook& look = kGroups[g];
    GameObject& b = Btn(e, "BtnGroup" + std::to_string(g), main, places[g], "", look.from, [hc, g] { hc->pickAGroup(g); },
                        kInk, 32);
    Gradient(b, look.to, true);
    const bool wide = g == 4;
    const float w = places[g].size.x;
    Img(e, "IconBack", b, wide ? ui::Top(18, 13, 84, 84) : ui::Top(20, 20, 100, 100), Color::Hex(0xFFFFFF, false).WithAlpha(0.22f),
        wide ? 42 : 26);
    Pic(e, "Icon", b, wide ? ui::Top(22, 17, 76, 76) : ui::Top(24, 24, 92, 92), look.icon, kInk.WithAlpha(0.4f),
        wide ? 38 : 22, false);
    // Title and line sit clear of the card's lower edge.
    Txt(e, "Title", b, wide ? ui::Top(122, 20, 440, 40) : ui::Top(20, 120, w - 40, 38), look.title, wide ? 32 : 30, kInk,
        TextAnchor::MiddleLeft, true)
        .wrap = false;
    std::string subtitle = look.subtitle;
    if (look.counted) {
      int games = 0;
      for (const content::GameRow& row : content::Games()) games += static_cast<int>(row.group) == g;
      subtitle.insert(0, std::to_string(games));
    }
    Txt(e, "Subtitle", b, wide ? ui::Top(122, 60, 440, 30) : ui::Top(20, 156, w - 40, 26), subtitle, 20,
        kInk.WithAlpha(0.85f), TextAnchor::MiddleLeft);
    GameObject& lock = Img(e, "GroupLock" + std::to_string(g), b, ui::Top(w - 20 - 60, wide ? 25 : 18, 60, 60),
                           kChip.WithAlpha(0.55f), 30);
    Pic(e, "Icon", lock, ui::Fill(10, 10, 10, 10), "Images/lock", kGold, 6);
    m.locks.push_back(&lock);
  }

  // Footer, shown once the games are unlocked.
  GameObject& footer = Img(e, "_Footer", main, ui::Top(24, 1206, 672, 56), kChip.WithAlpha(0.7f), 28);
  m.footer = &footer;
  GameObject& policy = Btn(e, "BtnPolicy", footer, ui::Top(8, 6, 220, 44), "Privacy policy", kCardHi,
                           [hc] { hc->ClickViewPolicy(); }, kPinkSoft, 22, 20);
  (void)policy;
  Txt(e, "Version", footer, ui::Top(240, 0, 414, 56), "Vellora Fan Hub  \xC2\xB7  made for fans", 20, kMuted,
      TextAnchor::MiddleRight);
  return m;
}

// ---- tile groups ----

struct TileRefs {
  std::vector<GameObject*> visuals, names;
  std::vector<HomeItem*> items;
  std::vector<ve::TexturePtr> icons;
};

GameObject& BuildGroupPage(ve::Engine& e, GameObject& canvas, HomeControl* hc, const std::string& name, int g,
                           const std::string& subtitle) {
  GameObject& page = ui::NewElement(e, name, canvas, ui::Fill());
  Btn(e, "BtnBack", page, ui::Top(24, 44, 140, 72), "Back", kCardHi, [hc] { hc->ShowMainSC(); }, kInk, 36, 28);
  Txt(e, "Title", page, ui::Top(170, 40, 380, 80), kGroups[g].title, 44, kInk, TextAnchor::MiddleCenter, true).wrap = false;
  GameObject& bar = Img(e, "Accent", page, ui::Top(320, 122, 80, 8), kGroups[g].from, 4);
  Gradient(bar, kGroups[g].to, true);
  Txt(e, "Subtitle", page, ui::Top(40, 140, 640, 40), subtitle, 24, kMuted).wrap = false;
  GameObject& hint = Img(e, "Hint", page, ui::Top(24, 1110, 672, 110), kCard, 28);
  Pic(e, "Icon", hint, ui::Top(24, 25, 60, 60), "Images/star", kGold);
  Txt(e, "Text", hint, ui::Top(104, 10, 548, 90), "Two stars in one of today's mission games unlock a member photo", 22,
      kInk, TextAnchor::MiddleLeft);
  // Covers the hint while it holds a news item or a game advert; tall
  // enough that a game's picture (16:5) shows at nearly the full width.
  BuildBannerView(e, page, ui::Top(24, 1000, 672, 220));
  return page;
}

void BuildTile(ve::Engine& e, GameObject& page, HomeControl* hc, const content::GameRow& row, float cx, float y,
               TileRefs& t) {
  const int id = row.id;
  const std::string n = std::to_string(id);
  GameObject& tile = ui::NewElement(e, "Tile" + n, page, ui::Top(cx - 110, y, 220, 316));
  auto& item = tile.AddComponent<HomeItem>();
  item.hControl = hc;
  item.myGameID = id;
  tile.AddComponent<ve::Button>().AddListener([&item] { item.TapOnMe(); });

  // The visual keeps its top edge where it is when the lock display resizes it.
  GameObject& visual = ui::NewElement(e, "TileVisual" + n, tile, {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -8}, {180, 180}});
  visual.AddComponent<ve::CanvasGroup>();
  Img(e, "Shadow", visual, ui::Fill(-2, -12, -2, -2), Color::Hex(0x000000).WithAlpha(0.35f), 40);
  ve::TexturePtr icon = Picture(e, std::string(row.tile));
  GameObject& icon_obj =
      Img(e, "TileIcon" + n, visual, ui::Fill(), icon ? kInk : kGroups[static_cast<int>(row.group)].from, 36);
  item.myIcon = icon_obj.GetComponent<ve::Image>();
  if (icon) {
    item.myIcon->SetTexture(icon);
  } else {
    Txt(e, "Initial", icon_obj, ui::Fill(), std::string(row.name.substr(0, 1)), 80, kInk, TextAnchor::MiddleCenter, true);
  }
  t.icons[id] = icon;

  if (row.rated()) {
    // Games played, on the icon's top corner once there is any.
    GameObject& chip = Img(e, "TilePlayedChip" + n, visual, {{0, 1}, {0, 1}, {0, 1}, {-8, 10}, {104, 32}}, kChip, 16);
    item.myPlayed = &Txt(e, "TilePlayed" + n, chip, ui::Fill(), "", 18, kPinkSoft, TextAnchor::MiddleCenter, true);
    item.myPlayed->wrap = false;
    chip.SetActive(false);
    GameObject& pill = Img(e, "TileStars" + n, visual, {{0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {0, -10}, {138, 44}}, kChip, 22);
    const bool has_star = Picture(e, "Images/star") != nullptr;
    if (has_star) item.cForStar = {Color::Hex(0x5A5385), kInk};
    for (int s = 0; s < 3; ++s) {
      GameObject& star = has_star ? Pic(e, "Star" + std::to_string(s), pill, ui::Center(-40 + s * 40.0f, 0, 34, 34),
                                        "Images/star", kGold)
                                  : Img(e, "Star" + std::to_string(s), pill, ui::Center(-40 + s * 40.0f, 0, 26, 26), kGold, 13);
      star.GetComponent<ve::Image>()->color = item.cForStar[0];
      item.myStars.push_back(star.GetComponent<ve::Image>());
    }
  } else if (!row.progress_key.empty()) {
    GameObject& pill = Img(e, "TileLevelPill", visual, {{0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {0, -10}, {180, 44}}, kChip, 22);
    item.myProgress = &Txt(e, "TileLevel" + n, pill, ui::Fill(), "level 0 / " + std::to_string(row.progress_of), 22,
                           kGold, TextAnchor::MiddleCenter, true);
    item.myProgress->wrap = false;
  }
  GameObject& label = ui::NewText(e, "TileName" + n, tile, ui::Top(0, 250, 220, 66), std::string(row.name), 24, kInk,
                                  TextAnchor::UpperCenter, true);
  t.visuals[id] = &visual;
  t.names[id] = &label;
  t.items[id] = &item;
}

// ---- entrance quiz ----

UnlockGame& BuildQuiz(ve::Engine& e, GameObject& canvas, HomeControl* hc) {
  // The component sits on an object that never hides, so its sounds play
  // on after the panel closes.
  GameObject& holder = e.CreateObject("UnlockGame");
  auto& ug = holder.AddComponent<UnlockGame>();
  holder.AddComponent<ve::AudioSource>();
  ug.hControl = hc;
  if (auto* res = e.Get<ve::Resources>()) ug.sFX = {res->LoadClip("Sfx/right"), res->LoadClip("Sfx/wrong")};

  GameObject& panel = ui::NewElement(e, "UnlockPanel", canvas, ui::Fill());
  ug.myDisplay = &panel;
  Txt(e, "Title", panel, ui::Top(0, 48, 720, 56), "Entrance quiz", 40, kInk, TextAnchor::MiddleCenter, true);
  Btn(e, "BtnQuitQuiz", panel, ui::Top(720 - 24 - 120, 46, 120, 60), "Quit", kCardHi, [&ug] { ug.QuitToMenu(); }, kInk,
      30, 24);
  ug._TxtCount = &Txt(e, "_TxtCount", panel, ui::Top(0, 118, 720, 38), "question 1 / 10", 26, kPinkSoft,
                      TextAnchor::MiddleCenter, true);
  GameObject& track = Img(e, "ProgressTrack", panel, ui::Top(120, 168, 480, 14), kCardHi, 7);
  GameObject& fill = Img(e, "ProgressFill", track, ui::Fill(), kPink, 7);
  Gradient(fill, kCoral, true);
  ug._ProgressFill = fill.GetComponent<ve::Image>();
  ug._ProgressFill->fillMethod = ve::Image::Fill::Horizontal;
  ug._ProgressFill->fillAmount = 0;

  GameObject& qcard = Img(e, "QuestionCard", panel, ui::Top(32, 212, 656, 320), kCard, 36);
  ug._TxtQuestion = &Txt(e, "_TxtQuestion", qcard, ui::Fill(36, 28, 36, 28), "", 34, kInk, TextAnchor::MiddleCenter, true);
  ug._TxtQuestion->lineSpacing = 1.1f;

  static const char* kLetters[4] = {"A", "B", "C", "D"};
  for (int k = 0; k < 4; ++k) {
    GameObject& b = Btn(e, "Answer" + std::to_string(k), panel, ui::Top(32, 564 + k * 148, 656, 126), "", ug._Clr[0],
                        [&ug, k] { ug.UserAnswer(k); }, kInk, 30);
    GameObject& badge = Img(e, "Badge", b, ui::Top(22, 28, 70, 70), kInk.WithAlpha(0.16f), 35);
    Txt(e, "Letter", badge, ui::Fill(), kLetters[k], 30, kInk, TextAnchor::MiddleCenter, true);
    ug._ImgAnswer[k] = b.GetComponent<ve::Image>();
    b.GetComponent<ve::Button>()->tapSound = false;  // the right or wrong sound answers the tap
    ug._TxtAnswer[k] = &Txt(e, "_TxtAnswer" + std::to_string(k), b, ui::Fill(114, 8, 90, 8), "", 28, kInk,
                            TextAnchor::MiddleLeft, true);
    AddAnswerMark(e, b, 56, 22);
  }
  Txt(e, "Saved", panel, ui::Top(0, 1172, 720, 40), "Every right answer is saved, so you never start over", 22, kMuted)
      .wrap = false;
  panel.SetActive(false);
  return ug;
}

// ---- settings ----

SettingsPanel& BuildSettings(ve::Engine& e, GameObject& canvas, HomeControl* hc) {
  GameObject& holder = e.CreateObject("SettingsPanel");
  auto& sp = holder.AddComponent<SettingsPanel>();
  sp.hControl = hc;
  GameObject& box = ui::NewElement(e, "_SettingsPanel", canvas, ui::Fill());
  sp.myPanel = &box;
  // The backdrop takes every tap meant for the screen below.
  ui::NewImage(e, "Backdrop", box, ui::Fill(), Color::Hex(0x07041A).WithAlpha(0.78f));
  GameObject& card = Img(e, "SettingsCard", box, ui::Center(0, 0, 640, 1216), kCard, 40);
  Txt(e, "Title", card, ui::Top(40, 32, 400, 60), "Settings", 44, kInk, TextAnchor::MiddleLeft, true);
  Btn(e, "BtnCloseSettings", card, ui::Top(640 - 32 - 140, 32, 140, 64), "Close", kCardHi, [&sp] { sp.Close(); }, kInk,
      32, 28);

  auto row = [&](const char* name, const char* label, float y, float min, float max, ve::Slider*& slider,
                 ve::Text*& value) {
    Txt(e, std::string(name) + "Label", card, ui::Top(40, y, 400, 44), label, 30, kInk, TextAnchor::MiddleLeft, true);
    value = &Txt(e, std::string(name) + "Value", card, ui::Top(440, y, 160, 44), "", 28, kPinkSoft,
                 TextAnchor::MiddleRight, true);
    GameObject& s = ui::NewSlider(e, name, card, ui::Top(52, y + 52, 536, 56), kCardHi, kPink, kInk);
    slider = s.GetComponent<ve::Slider>();
    slider->minValue = min;
    slider->maxValue = max;
    slider->wholeNumbers = true;
  };
  row("MusicSlider", "Music volume", 112, 0, 100, sp.musicSlider, sp.musicValue);
  row("EffectsSlider", "Effects volume", 236, 0, 100, sp.effectsSlider, sp.effectsValue);
  GameObject& mute = Btn(e, "BtnMute", card, ui::Top(40, 362, 560, 76), "Sound: on", kCardHi, [&sp] { sp.ClickMute(); },
                         kInk, 38, 30);
  if (GameObject* l = mute.FindChild("Label")) sp.muteLabel = l->GetComponent<ve::Text>();
  row("OffsetSlider", "Rhythm offset", 462, -SoundSettings::kMaxOffsetMs, SoundSettings::kMaxOffsetMs, sp.offsetSlider,
      sp.offsetValue);
  Txt(e, "OffsetHint", card, ui::Top(40, 574, 560, 52),
      "Feel The Beat: move it left if taps on the beat count as late, right if early", 22, kMuted,
      TextAnchor::UpperLeft);
  // The player's choices: each a toggle with a line on what it changes.
  sp.choiceOnColor = kViolet;
  sp.choiceOffColor = kCardHi;
  float y = 644;
  for (size_t i = 0; i < PlayerChoices().size(); ++i) {
    const PlayerChoice& c = PlayerChoices()[i];
    // A hint past one line (about 60 letters at this size) takes a second.
    const float hint_h = std::string_view(c.hint).size() > 60 ? 52.f : 26.f;
    const std::string name = std::string("BtnChoice") + c.key;
    GameObject& b = Btn(e, name, card, ui::Top(40, y, 560, 62), SettingsPanel::ChoiceText(c, c.on), kCardHi,
                        [&sp, id = c.id] { sp.ClickChoice(id); }, kInk, 31, 27);
    if (GameObject* l = b.FindChild("Label")) sp.choiceLabels[i] = l->GetComponent<ve::Text>();
    Txt(e, name + "Hint", card, ui::Top(40, y + 66, 560, hint_h), c.hint, 20, kMuted, TextAnchor::UpperLeft);
    y += 66 + hint_h + 12;
  }
  Btn(e, "BtnResetProgress", card, ui::Top(40, y + 14, 560, 88), "Reset progress", kCoral, [&sp] { sp.ClickReset(); },
      kInk, 46, 32);
  sp.musicSlider->onValueChanged = [&sp](float v) { sp.OnMusic(v); };
  sp.effectsSlider->onValueChanged = [&sp](float v) { sp.OnEffects(v); };
  sp.offsetSlider->onValueChanged = [&sp](float v) { sp.OnOffset(v); };
  for (ve::Slider* s : {sp.musicSlider, sp.effectsSlider, sp.offsetSlider})
    s->onRelease = [&sp](float) { sp.OnSliderReleased(); };
  box.SetActive(false);
  return sp;
}

// ---- privacy policy, read in the game ----

PolicyView& BuildPolicyView(ve::Engine& e, GameObject& canvas) {
  GameObject& holder = e.CreateObject("PolicyView");
  auto& pv = holder.AddComponent<PolicyView>();
  GameObject& box = ui::NewElement(e, "_PolicyView", canvas, ui::Fill());
  pv.myPanel = &box;
  ui::NewImage(e, "Backdrop", box, ui::Fill(), Color::Hex(0x07041A).WithAlpha(0.85f));
  GameObject& card = Img(e, "PolicyCard", box, ui::Center(0, 0, 660, 1160), kCard, 40);
  Txt(e, "Title", card, ui::Top(36, 32, 420, 60), "Privacy policy", 40, kInk, TextAnchor::MiddleLeft, true);
  Btn(e, "BtnClosePolicy", card, ui::Top(660 - 32 - 140, 32, 140, 64), "Close", kCardHi, [&pv] { pv.Close(); }, kInk,
      32, 28);
  ve::RectTransform* content = nullptr;
  GameObject& view = ui::NewScrollView(e, "PolicyScroll", card, ui::Top(36, 120, 588, 900), 2400, &content);
  (void)view;
  pv.body = &Txt(e, "_PolicyText", content->gameObject(), ui::Top(0, 0, 588, 2400), "", 25, kInk,
                 TextAnchor::UpperLeft);
  pv.body->lineSpacing = 1.15f;
  GameObject& retry = Btn(e, "BtnRetryPolicy", card, ui::Top(180, 1040, 300, 84), "Try again", kPink,
                          [&pv] { pv.ClickRetry(); }, kInk, 42, 30);
  retry.SetActive(false);
  pv.retry = &retry;
  box.SetActive(false);
  return pv;
}

// ---- daily dialog ----

DailyDisplay& BuildDaily(ve::Engine& e, GameObject& canvas, HomeControl* hc, const MainRefs& m) {
  GameObject& holder = e.CreateObject("DailyDisplay");
  auto& dd = holder.AddComponent<DailyDisplay>();
  dd.hControl = hc;
  dd._CPLIndicators = m.indicators;
  dd._CPLColor = kGold;

  GameObject& box = ui::NewElement(e, "DailyDialog", canvas, ui::Fill());
  dd.myContainer = &box;
  // The backdrop takes every tap meant for the screen below.
  ui::NewImage(e, "Backdrop", box, ui::Fill(), Color::Hex(0x07041A).WithAlpha(0.72f));

  GameObject& list = Img(e, "DailyList", box, ui::Center(0, 0, 656, 820), kCard, 40);
  dd._DialogCTN = &list;
  Pic(e, "Icon", list, ui::Top(298, 28, 60, 60), "Images/flower", kPink);
  Txt(e, "Title", list, ui::Top(0, 92, 656, 52), "Daily missions", 40, kInk, TextAnchor::MiddleCenter, true);
  Txt(e, "Subtitle", list, ui::Top(48, 146, 560, 34), "Earn 2 stars in each game to unlock a member photo", 22, kMuted).wrap =
      false;
  for (int i = 0; i < 3; ++i) {
    GameObject& row = Btn(e, "Mission" + std::to_string(i), list, ui::Top(28, 206 + i * 156, 600, 136), "", kCardHi,
                          [&dd, i] { dd.ClickOnMission(i); }, kInk, 28);
    GameObject& num = Img(e, "Number", row, ui::Top(20, 33, 70, 70), kPink, 35);
    Gradient(num, kCoral, false);
    Txt(e, "N", num, ui::Fill(), std::to_string(i + 1), 32, kInk, TextAnchor::MiddleCenter, true);
    dd._txtMissions[i] = &Txt(e, "_txtMissions" + std::to_string(i), row, ui::Top(108, 14, 376, 70), "", 24, kInk,
                              TextAnchor::MiddleLeft, true);
    dd._txtHints[i] = &Txt(e, "Hint", row, ui::Top(108, 88, 376, 30), "", 20, kMuted, TextAnchor::MiddleLeft);
    dd._IconPlay[i] = &Pic(e, "IconPlay" + std::to_string(i), row, ui::Top(600 - 22 - 84, 26, 84, 84), "Images/play", kTeal, 42);
    dd._IconCompletes[i] =
        &Pic(e, "IconCompleted" + std::to_string(i), row, ui::Top(600 - 22 - 84, 26, 84, 84), "Images/check", kGold, 42);
  }
  Btn(e, "BtnCloseDaily", list, ui::Top(178, 702, 300, 84), "Close", kPink, [&dd] { dd.ClickClose(); }, kInk, 42, 30);

  GameObject& reward = Img(e, "RewardView", box, ui::Center(0, 0, 656, 1000), kCard, 40);
  dd._RewardCTN = &reward;
  Txt(e, "Title", reward, ui::Top(0, 34, 656, 52), "Your reward photo", 38, kInk, TextAnchor::MiddleCenter, true);
  Txt(e, "Subtitle", reward, ui::Top(0, 88, 656, 32), "Save it to your gallery or share it with a friend", 22,
      kMuted).wrap = false;
  GameObject& frame = Img(e, "PhotoFrame", reward, ui::Top(38, 140, 580, 580), Color::Hex(0x170F33), 28);
  GameObject& photo = Img(e, "RewardPhoto", frame, ui::Fill(12, 12, 12, 12), kInk, 20);
  dd.thePhoto = photo.GetComponent<ve::Image>();
  dd.thePhoto->preserveAspect = true;
  photo.SetActive(false);
  GameObject& loading = ui::NewElement(e, "PhotoLoading", frame, ui::Fill());
  dd._PhotoLoading = &loading;
  dd._PhotoSpinner = &Pic(e, "Spinner", loading, ui::Center(0, 40, 96, 96), "Images/star", kGold);
  Txt(e, "Label", loading, ui::Center(0, -50, 420, 44), "Loading\xE2\x80\xA6", 28, kMuted, TextAnchor::MiddleCenter, true);
  loading.SetActive(false);
  GameObject& save = Btn(e, "BtnSavePhoto", reward, ui::Top(38, 750, 282, 92), "Save", kTeal, [&dd] { dd.ClickSavePhoto(); },
                         kInk, 46, 30);
  GameObject& share = Btn(e, "BtnSharePhoto", reward, ui::Top(336, 750, 282, 92), "Share", kIndigo,
                          [&dd] { dd.ClickSharePhoto(); }, kInk, 46, 30);
  dd._BtnSave = save.GetComponent<ve::Button>();
  dd._BtnShare = share.GetComponent<ve::Button>();
  dd._BtnSave->interactable = false;
  dd._BtnShare->interactable = false;
  Btn(e, "BtnCloseReward", reward, ui::Top(178, 874, 300, 84), "Close", kCardHi, [&dd] { dd.ClickClose(); }, kInk, 42, 30);
  reward.SetActive(false);
  box.SetActive(false);
  return dd;
}

// ---- consent ----

GameObject& BuildConsent(ve::Engine& e, GameObject& canvas, HomeControl* hc) {
  GameObject& box = ui::NewElement(e, "_GDPRDialog", canvas, ui::Fill());
  ui::NewImage(e, "Backdrop", box, ui::Fill(), Color::Hex(0x07041A).WithAlpha(0.35f));
  GameObject& card = Img(e, "Card", box, ui::Center(0, 0, 656, 1000), kCard, 40);
  if (Picture(e, "Images/logo")) Pic(e, "Logo", card, ui::Top(178, 28, 300, 150), "Images/logo", kPink);
  Txt(e, "Title", card, ui::Top(0, 190, 656, 56), "Before you play", 40, kInk, TextAnchor::MiddleCenter, true);
  ve::Text& body = Txt(e, "Summary", card, ui::Top(52, 266, 552, 430),
                       "Vellora keeps your scores, stars and quiz progress on this device.\n\n"
                       "To keep every game free we show adverts. Our advert and leaderboard partners may use a "
                       "device identifier to count and tailor them.\n\n"
                       "We never sell your data, and you can read the full policy at any time.",
                       25, Color::Hex(0xE6E1FF), TextAnchor::UpperLeft);
  body.lineSpacing = 1.15f;
  GameObject& link = Btn(e, "BtnViewPolicy", card, ui::Top(52, 720, 552, 64), "Read the full privacy policy",
                         kInk.WithAlpha(0.06f), [hc] { hc->ClickViewPolicy(); }, kPinkSoft, 32, 24);
  (void)link;
  GameObject& accept = Btn(e, "BtnAccept", card, ui::Top(52, 830, 552, 110), "Accept", kPink, [hc] { hc->ClickAcceptGDPR(); },
                           kInk, 55, 36);
  Gradient(accept, kCoral, true);
  return box;
}

// ---- persistent-object templates ----

GameObject& MakeAds(ve::Engine& e) {
  GameObject& o = e.CreateObject(MyCommon::_AdObjectName);
  o.AddComponent<AdsNetwork>();
  return o;
}
// Banner views find the promotion by this object's name.
GameObject& MakePromo(ve::Engine& e) {
  GameObject& o = e.CreateObject(MyCommon::_PromoObjectName);
  o.AddComponent<MyPromotion>();
  return o;
}
GameObject& MakeDaily(ve::Engine& e) {
  GameObject& o = e.CreateObject(MyCommon::_DailyMissionName);
  o.AddComponent<DailyMission>();
  return o;
}

}  // namespace

void BuildHome(ve::Engine& e) {
  GameObject& ctl = e.CreateObject("HomeControl");
  auto& hc = ctl.AddComponent<HomeControl>();
  SongSource(ctl.AddComponent<ve::AudioSource>());  // the greeting song
  hc._PRFAds = MakeAds;
  hc._PRFPromo = MakePromo;
  hc._PRFDaily = MakeDaily;

  GameObject& canvas = ui::NewCanvas(e, "HomeCanvas");
  GameObject& bg = Img(e, "Background", canvas, ui::Fill(), kBgTop);
  Gradient(bg, kBgBottom, false);
  if (auto tex = Picture(e, "Images/bg_home")) {
    // The pastel bokeh, tinted down into the night palette.
    GameObject& bokeh = Img(e, "Bokeh", canvas, ui::Fill(), Color::Hex(0x8C6BE0).WithAlpha(0.28f));
    bokeh.GetComponent<ve::Image>()->SetTexture(tex);
  }

  MainRefs m = BuildMain(e, canvas, &hc);
  hc._CTNMain = m.main;
  hc._UnlockGame = m.unlock_entry;
  hc._Footer = m.footer;
  hc._WelcomeCard = m.welcome;
  hc._WelcomeText = m.welcome_text;
  hc._GroupLocks = m.locks;

  TileRefs t;
  int n = 0;  // by game id
  for (const content::GameRow& g : content::Games()) n = std::max(n, g.id + 1);
  t.visuals.assign(n, nullptr);
  t.names.assign(n, nullptr);
  t.items.assign(n, nullptr);
  t.icons.assign(n, nullptr);
  GameObject& casual = BuildGroupPage(e, canvas, &hc, "_CTNCasual", 0, "Quick arcade rounds: tap, jump and dodge");
  GameObject& goodies = BuildGroupPage(e, canvas, &hc, "_CTNGoodies", 1, "How well do you know the songs?");
  GameObject& online = BuildGroupPage(e, canvas, &hc, "_CTNOnline", 2, "Name the faces, then feel the beat");
  GameObject* pages[content::kHubGroupCount] = {&casual, &goodies, &online};
  const float cols[3] = {130, 360, 590};
  for (const content::GameRow& g : content::Games()) {
    const int group = static_cast<int>(g.group);
    if (group < 0 || group >= content::kHubGroupCount) continue;
    if (g.about_head.empty()) {
      BuildTile(e, *pages[group], &hc, g, cols[g.slot % 3], 214 + (g.slot / 3) * 330.f, t);
      continue;
    }
    // One game a row, with a card that says what the game is, so a page of
    // few games is not half empty.
    const float y = 214 + g.slot * 360.f;
    BuildTile(e, *pages[group], &hc, g, 170, y, t);
    GameObject& card = Img(e, "About" + std::to_string(g.id), *pages[group], ui::Top(310, y + 8, 386, 236), kCard, 28);
    card.GetComponent<ve::Image>()->raycastTarget = false;
    Txt(e, "Head", card, ui::Top(28, 26, 330, 44), std::string(g.about_head), 30, kGroups[group].from,
        TextAnchor::MiddleLeft, true)
        .wrap = false;
    Txt(e, "Body", card, ui::Top(28, 80, 330, 130), std::string(g.about_body), 24, kInk, TextAnchor::UpperLeft);
  }
  hc._CTNCasual = &casual;
  hc._CTNGoodies = &goodies;
  hc._CTNOnline = &online;
  hc.cdGame = t.visuals;
  hc.gNames = t.names;
  hc._GItems = t.items;
  hc._GIcon = t.icons;

  hc.ulControl = &BuildQuiz(e, canvas, &hc);
  hc.dlDisplay = &BuildDaily(e, canvas, &hc, m);
  hc.stPanel = &BuildSettings(e, canvas, &hc);
  hc._GDPRDialog = &BuildConsent(e, canvas, &hc);
  hc.policyView = &BuildPolicyView(e, canvas);  // above the consent that links to it

  // A short message above everything but the cover.
  // Low on the screen, as a phone's toasts are, clear of the logo and its
  // tagline; it takes no taps, so what it passes over stays usable.
  GameObject& toast = Img(e, "_Toast", canvas, {{0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {0, 112}, {600, 88}}, kChip, 44);
  toast.AddComponent<ve::CanvasGroup>().blocksRaycasts = false;
  hc._ToastText = &Txt(e, "_ToastText", toast, ui::Fill(28, 6, 28, 6), "", 24, kInk, TextAnchor::MiddleCenter, true);
  toast.SetActive(false);
  hc._Toast = &toast;

  // The loading cover, drawn before a scene change.
  GameObject& cover = ui::NewImage(e, "_Loading", canvas, ui::Fill(), kBgTop);
  Gradient(cover, kBgBottom, false);
  if (Picture(e, "Images/logo")) Pic(e, "Logo", cover, ui::Center(0, 120, 480, 240), "Images/logo", kPink);
  Txt(e, "Label", cover, ui::Center(0, -60, 420, 50), "Loading\xE2\x80\xA6", 32, kMuted, TextAnchor::MiddleCenter, true);
  cover.SetActive(false);
  hc._Loading = &cover;

  // Soft music on the main screen, only on a visit that greets with a song
  // (the first visits are silent) and once that song is over; it waits for
  // any clip on the hub's own source, the dialogs and the quiz. The player
  // can turn it off.
  auto* own = ctl.GetComponent<ve::AudioSource>();
  auto& music = AddMusicLoop(
      e, "Music/hub",
      [&hc, own] {
        return hc.greetingSong() >= 0 && ChoiceOn(hc.engine().Get<ve::Store>(), Choice::HubMusic) && hc._CTNMain && hc._CTNMain->activeInHierarchy() && !hc.loading() && !(own && own->isPlaying()) &&
               !(hc.dlDisplay && hc.dlDisplay->IsOpen()) && !(hc.ulControl && hc.ulControl->IsOpen()) &&
               !(hc._GDPRDialog && hc._GDPRDialog->activeInHierarchy());
      },
      nullptr, kHubMusicVolume);
  music.pauseWhenUnwanted = true;
}

}  // namespace vellora
