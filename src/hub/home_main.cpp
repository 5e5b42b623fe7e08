// Home's main screen: the top bar, the logo, the entrance-quiz card or the
// welcome card with the members, the five groups and the footer.
#include <string>

#include "content/games.h"
#include "core/my_common.h"
#include "engine/core/engine.h"
#include "engine/ui/builder.h"
#include "hub/home_control.h"
#include "hub/home_parts.h"
#include "hub/settings_panel.h"
#include "widgets/ui_kit.h"

namespace vellora::home {

// hc receives the handles and is also captured as a raw pointer by the buttons' callbacks, so it
// must outlive the screen. The lock handles are appended, so a second call on the same hc would
// add five more. BuildHome passes the returned images on to BuildDaily.
std::array<ve::Image*, 3> BuildMain(ve::Engine& e, GameObject& canvas, HomeControl* hc) {
  std::array<ve::Image*, 3> indicators{};
  GameObject& main = ui::NewElement(e, "_CTNMain", canvas, ui::Fill());
  hc->_CTNMain = &main;

  // Top bar: daily missions with their three indicators, leaderboards, social page.
  GameObject& daily = Btn(e, "BtnDaily", main, ui::Top(24, 40, 330, 104), "", kCardHi,
                          [hc] { hc->ClickOpenDailyMission(); }, kInk, 32);
  Gradient(daily, kPlum, true);
  Pic(e, "Icon", daily, ui::Top(16, 16, 72, 72), "Images/flower", kPink, 36);
  Txt(e, "Title", daily, ui::Top(102, 12, 220, 40), "Daily missions", 26, kInk, TextAnchor::MiddleLeft, true).wrap =
      false;
  for (int k = 0; k < 3; ++k)
    indicators[k] = Img(e, "Indicator" + std::to_string(k), daily, ui::Top(104 + k * 40, 60, 28, 28), kIndicatorOff, 14)
                          .GetComponent<ve::Image>();
  // Counted from the right edge of a 720-wide layout: margin 24, the social button's 104, a gap of
  // 16, then this button's own 104, which gives x 472.
  GameObject& boards = Btn(e, "BtnLeaderboard", main, ui::Top(720 - 24 - 104 - 16 - 104, 40, 104, 104), "", kCardHi,
                           [hc] { hc->ClickShowLeaderboard(); }, kInk, 52);
  Pic(e, "Icon", boards, ui::Center(0, 0, 60, 60), "Images/star", kGold, 30);
  GameObject& social = Btn(e, "BtnSocial", main, ui::Top(720 - 24 - 104, 40, 104, 104), "", kCardHi,
                           [hc] { hc->ClickGoFacebook(); }, kInk, 52);
  Pic(e, "Icon", social, ui::Center(0, 2, 60, 60), "Images/heart", kPink, 30);
  // Settings, between the missions and the boards (the gear is in the fallback font).
  Btn(e, "BtnSettings", main, ui::Top(366, 47, 90, 90), "\u2699", kCardHi,
      [hc] {
        // The panel is looked up at the tap, because BuildHome sets stPanel only after BuildMain
        // has returned.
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
  // This card and _WelcomeCard fill the same rectangle, so only one of them should be active at a
  // time. Neither is hidden here; move or resize both together.
  hc->_UnlockGame = &entry;
  Pic(e, "Lock", entry, ui::Top(24, 41, 100, 100), "Images/lock", kGold, 20);
  Txt(e, "Title", entry, ui::Top(142, 26, 330, 44), "Entrance quiz", 32, kInk, TextAnchor::MiddleLeft, true).wrap = false;
  Txt(e, "Body", entry, ui::Top(142, 72, 330, 88), "Answer 10 questions about Vellora to unlock every game", 22, kInk,
      TextAnchor::UpperLeft);
  Btn(e, "BtnPlayQuiz", entry, ui::Top(672 - 24 - 156, 55, 156, 72), "Start", kInk, [hc] { hc->ClickPlayUnlockGame(); },
      kPink, 36, 30);

  // Once unlocked: a welcome card with the members (and the greeting song's title).
  GameObject& welcome = Img(e, "_WelcomeCard", main, ui::Top(24, 450, 672, 182), kCard, 32);
  hc->_WelcomeCard = &welcome;
  hc->_WelcomeText = &Txt(e, "_WelcomeText", welcome, ui::Top(24, 14, 624, 62),
                        "Earn 2 stars in today's missions to win member photos", 24, kInk, TextAnchor::MiddleCenter, true);
  // Each face with its name under it: where a newcomer learns who is who
  // before Name Check asks.
  const auto& names = MyCommon::_Members();
  for (int i = 0; i < 7; ++i) {
    // The ring is 68 wide and the name box 84, so the box starts 8 further left to share its
    // centre: for i = 0 both are centred on x 84.
    GameObject& ring = Img(e, "Member" + std::to_string(i), welcome, ui::Top(50 + i * 84, 76, 68, 68), kPinkSoft, 34);
    Pic(e, "Face", ring, ui::Fill(4, 4, 4, 4), "Members/m" + std::to_string(i), kViolet, 32, false);
    // A members' list with fewer than seven names gives empty labels instead of a read past its
    // end.
    Txt(e, "MemberName" + std::to_string(i), welcome, ui::Top(42 + i * 84, 146, 84, 28),
        i < static_cast<int>(names.size()) ? names[static_cast<size_t>(i)] : "", 18, kInk, TextAnchor::MiddleCenter, true)
        .wrap = false;
  }

  // The five groups.
  const ui::Place places[5] = {ui::Top(24, 656, 328, 196), ui::Top(368, 656, 328, 196), ui::Top(24, 868, 328, 196),
                               ui::Top(368, 868, 328, 196), ui::Top(24, 1080, 672, 110)};
  for (int g = 0; g < 5; ++g) {
    const GroupLook& look = kGroups[g];
    // g is copied into the callback, as the loop variable is gone by the time of a tap. The same
    // number indexes kGroups and places and is compared with row.group below, so their orders must
    // agree.
    GameObject& b = Btn(e, "BtnGroup" + std::to_string(g), main, places[g], "", look.from, [hc, g] { hc->pickAGroup(g); },
                        kInk, 32);
    Gradient(b, look.to, true);
    const bool wide = g == 4;
    const float w = places[g].size.x;
    Img(e, "IconBack", b, wide ? ui::Top(18, 13, 84, 84) : ui::Top(20, 20, 100, 100), kInk.WithAlpha(0.22f),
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
      // The counted subtitles begin with a space: with 12 rows in the group, " quick games"
      // becomes "12 quick games".
      subtitle.insert(0, std::to_string(games));
    }
    Txt(e, "Subtitle", b, wide ? ui::Top(122, 60, 440, 30) : ui::Top(20, 156, w - 40, 26), subtitle, 20,
        kInk.WithAlpha(0.85f), TextAnchor::MiddleLeft);
    // On the 110-high wide card a top of 25 centres the 60-high lock. Its x is 248 on the narrow
    // cards and 592 on the wide one, 20 from the right edge either way.
    GameObject& lock = Img(e, "GroupLock" + std::to_string(g), b, ui::Top(w - 20 - 60, wide ? 25 : 18, 60, 60),
                           kChip.WithAlpha(0.55f), 30);
    Pic(e, "Icon", lock, ui::Fill(10, 10, 10, 10), "Images/lock", kGold, 6);
    // Appended in group order, so _GroupLocks[g] belongs to group g provided the list was empty
    // before.
    hc->_GroupLocks.push_back(&lock);
  }

  // Footer, shown once the games are unlocked.
  GameObject& footer = Img(e, "_Footer", main, ui::Top(24, 1206, 672, 56), kChip.WithAlpha(0.7f), 28);
  hc->_Footer = &footer;
  GameObject& policy = Btn(e, "BtnPolicy", footer, ui::Top(8, 6, 220, 44), "Privacy policy", kCardHi,
                           [hc] { hc->ClickViewPolicy(); }, kPinkSoft, 22, 20);
  (void)policy;
  // The two hex escapes are the UTF-8 bytes of a middle dot; the space after them ends the second
  // escape, which would otherwise take in any hex digits that follow.
  Txt(e, "Version", footer, ui::Top(240, 0, 414, 56), "Vellora Fan Hub  \xC2\xB7  made for fans", 20, kMuted,
      TextAnchor::MiddleRight);
  return indicators;
}

}  // namespace vellora::home
