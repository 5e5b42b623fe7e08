// Home's group pages and their tiles: a tile a row of the games' table, on
// its group's page at its slot, with its stars and plays or its progress.
#include <algorithm>
#include <string>

#include "content/games.h"
#include "engine/core/engine.h"
#include "engine/ui/builder.h"
#include "engine/ui/canvas.h"
#include "hub/home_control.h"
#include "hub/home_item.h"
#include "hub/home_parts.h"
#include "promo/banner_view.h"
#include "widgets/ui_kit.h"

namespace vellora::home {

namespace {

// g picks the title and colours from kGroups. The banner is made after the hint so that it lies on
// top: it spans y 1000 to 1220 and the hint 1110 to 1220.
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

// cx is the tile's centre and y its top edge. The handles go into hc's lists at index row.id, so
// BuildTiles must have sized those lists first.
void BuildTile(ve::Engine& e, GameObject& page, HomeControl* hc, const content::GameRow& row, float cx, float y) {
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
  Img(e, "Shadow", visual, ui::Fill(-2, -12, -2, -2), kShadow.WithAlpha(0.35f), 40);
  ve::TexturePtr icon = Picture(e, std::string(row.tile));
  GameObject& icon_obj =
      Img(e, "TileIcon" + n, visual, ui::Fill(), icon ? kInk : kGroups[static_cast<int>(row.group)].from, 36);
  item.myIcon = icon_obj.GetComponent<ve::Image>();
  if (icon) {
    item.myIcon->SetTexture(icon);
  } else {
    Txt(e, "Initial", icon_obj, ui::Fill(), std::string(row.name.substr(0, 1)), 80, kInk, TextAnchor::MiddleCenter, true);
  }
  hc->_GIcon[id] = icon;

  // A rated row gets stars and a play count, otherwise a row with a progress key gets a level
  // pill, and the rest get neither. HomeItem::SetMeUp branches the same way, so change the two
  // together.
  if (row.rated()) {
    // Games played, on the icon's top corner once there is any.
    GameObject& chip = Img(e, "TilePlayedChip" + n, visual, {{0, 1}, {0, 1}, {0, 1}, {-8, 10}, {104, 32}}, kChip, 16);
    // SetMeUp reaches the chip as this text's parent to show or hide it, so the text must stay a
    // direct child.
    item.myPlayed = &Txt(e, "TilePlayed" + n, chip, ui::Fill(), "", 18, kPinkSoft, TextAnchor::MiddleCenter, true);
    item.myPlayed->wrap = false;
    chip.SetActive(false);
    GameObject& pill = Img(e, "TileStars" + n, visual, {{0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {0, -10}, {138, 44}}, kChip, 22);
    const bool has_star = Picture(e, "Images/star") != nullptr;
    // Replaces the default colour pair before the loop reads cForStar[0]; SetMeUp later picks from
    // the same pair.
    if (has_star) item.cForStar = {kStarOff, kInk};
    for (int s = 0; s < 3; ++s) {
      GameObject& star = has_star ? Pic(e, "Star" + std::to_string(s), pill, ui::Center(-40 + s * 40.0f, 0, 34, 34),
                                        "Images/star", kGold)
                                  : Img(e, "Star" + std::to_string(s), pill, ui::Center(-40 + s * 40.0f, 0, 26, 26), kGold, 13);
      // Overrides the kGold given above, so the stars begin unearned. They are pushed left to
      // right, the order in which SetMeUp lights them.
      star.GetComponent<ve::Image>()->color = item.cForStar[0];
      item.myStars.push_back(star.GetComponent<ve::Image>());
    }
  } else if (!row.progress_key.empty()) {
    GameObject& pill = Img(e, "TileLevelPill", visual, {{0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {0, -10}, {180, 44}}, kChip, 22);
    item.myProgress = &Txt(e, "TileLevel" + n, pill, ui::Fill(), "level 0 / " + std::to_string(row.progress_of), 22,
                           kGold, TextAnchor::MiddleCenter, true);
    item.myProgress->wrap = false;
  }
  // The name hangs on the tile, not on the visual, so resizing the visual does not move it. At its
  // initial size the visual ends at y 188 and the pill below it at 242, leaving 8 units above the
  // name.
  GameObject& label = ui::NewText(e, "TileName" + n, tile, ui::Top(0, 250, 220, 66), std::string(row.name), 24, kInk,
                                  TextAnchor::UpperCenter, true);
  hc->cdGame[id] = &visual;
  hc->gNames[id] = &label;
  hc->_GItems[id] = &item;
}

}  // namespace

void BuildTiles(ve::Engine& e, GameObject& canvas, HomeControl* hc) {
  int n = 0;  // by game id
  // Ids may have gaps: with ids 0, 4 and 9 the lists get 10 entries, and those without a tile stay
  // null, so readers must check.
  for (const content::GameRow& g : content::Games()) n = std::max(n, g.id + 1);
  hc->cdGame.assign(n, nullptr);
  hc->gNames.assign(n, nullptr);
  hc->_GItems.assign(n, nullptr);
  hc->_GIcon.assign(n, nullptr);
  GameObject& casual = BuildGroupPage(e, canvas, hc, "_CTNCasual", 0, "Quick arcade rounds: tap, jump and dodge");
  GameObject& goodies = BuildGroupPage(e, canvas, hc, "_CTNGoodies", 1, "How well do you know the songs?");
  GameObject& online = BuildGroupPage(e, canvas, hc, "_CTNOnline", 2, "Name the faces, then feel the beat");
  // Indexed by group, so the order must follow the group numbers. A kHubGroupCount above three
  // would need more pages here, as the extra entries would be null and are dereferenced below.
  GameObject* pages[content::kHubGroupCount] = {&casual, &goodies, &online};
  // Centres for 220-wide tiles, which then span 20 to 240, 250 to 470 and 480 to 700.
  const float cols[3] = {130, 360, 590};
  for (const content::GameRow& g : content::Games()) {
    const int group = static_cast<int>(g.group);
    if (group < 0 || group >= content::kHubGroupCount) continue;
    if (g.about_head.empty()) {
      // Whole-number division picks the row: slot 4 goes to column 1 of row 1, at x 360 and y 544.
      BuildTile(e, *pages[group], hc, g, cols[g.slot % 3], 214 + (g.slot / 3) * 330.f);
      continue;
    }
    // One game a row, with a card that says what the game is, so a page of
    // few games is not half empty.
    const float y = 214 + g.slot * 360.f;
    // Slot 1 lands at y 574 here but at 214 in the grid above, so a page should use one layout for
    // all its games or tiles may overlap.
    BuildTile(e, *pages[group], hc, g, 170, y);
    GameObject& card = Img(e, "About" + std::to_string(g.id), *pages[group], ui::Top(310, y + 8, 386, 236), kCard, 28);
    card.GetComponent<ve::Image>()->raycastTarget = false;
    Txt(e, "Head", card, ui::Top(28, 26, 330, 44), std::string(g.about_head), 30, kGroups[group].from,
        TextAnchor::MiddleLeft, true)
        .wrap = false;
    Txt(e, "Body", card, ui::Top(28, 80, 330, 130), std::string(g.about_body), 24, kInk, TextAnchor::UpperLeft);
  }
  hc->_CTNCasual = &casual;
  hc->_CTNGoodies = &goodies;
  hc->_CTNOnline = &online;
}

}  // namespace vellora::home
