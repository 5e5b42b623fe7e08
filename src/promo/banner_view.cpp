#include "promo/banner_view.h"

#include "engine/core/engine.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphics.h"
#include "engine/ui/widgets.h"
#include "promo/my_promotion.h"
#include "widgets/style.h"
#include "widgets/ui_kit.h"

namespace vellora {

namespace {
using ve::Color;
using ve::GameObject;
using ve::TextAnchor;
namespace ui = ve::ui;

// The hub's card under the games' ink.
using style::hub::kCard;
using style::hub::kCoral;
using style::hub::kPink;
using style::kInk;
using style::hub::kLavender;
using ui_kit::Img;
}  // namespace

GameObject& BuildBannerView(ve::Engine& e, GameObject& parent, const ui::Place& place, const std::string& name) {
  // The root takes the tap; it is clear so an empty banner shows what lies below.
  GameObject& root = ui::NewImage(e, name, parent, place, style::hub::kShadow.WithAlpha(0.0f), 28);
  const float w = place.size.x, h = place.size.y;

  GameObject& news = Img(e, "_BannerNews", root, ui::Fill(), kCard, 28);
  GameObject& edge = Img(e, "Accent", news, ui::Top(0, 0, 10, h), kPink, 5);
  (void)edge;
  GameObject& thumbBack = Img(e, "ThumbBack", news, ui::Top(20, 10, h - 20, h - 20), kLavender, 18);
  // Stands in while an article has no picture yet (the first one never has).
  ui::NewText(e, "ThumbSign", thumbBack, ui::Fill(), "NEWS", 20, kInk, TextAnchor::MiddleCenter, true);
  GameObject& thumb = Img(e, "_NewsThumb", thumbBack, ui::Fill(), ve::kWhite, 18);
  auto* thumbImg = thumb.GetComponent<ve::Image>();
  thumbImg->preserveAspect = true;
  thumb.SetActive(false);
  GameObject& title = ui::NewText(e, "_NewsTitls", news, ui::Top(h + 14, 34, w - h - 34, h - 42), "", 24, kInk,
                                  TextAnchor::MiddleLeft, true);

  GameObject& game = Img(e, "_BannerGame", root, ui::Fill(), kCard, 28);
  // The picture keeps its own colours, below the strip of the note label.
  GameObject& pic = Img(e, "_GamePicture", game, ui::Fill(6, 6, 6, 36), ve::kWhite, 24);
  pic.GetComponent<ve::Image>()->preserveAspect = true;
  pic.SetActive(false);

  GameObject& chip = ui::NewText(e, "_BannerNote", root, ui::Top(w - 250, 6, 236, 28), "", 18, kCoral,
                                 TextAnchor::MiddleRight, true);

  auto& ad = root.AddComponent<MyAd>();
  ad._BannerNews = &news;
  ad._BannerGame = &game;
  ad._BannerNote = chip.GetComponent<ve::Text>();
  ad._NewsTitls = title.GetComponent<ve::Text>();
  ad._NewsThumb = thumbImg;
  ad._GamePicture = pic.GetComponent<ve::Image>();
  root.AddComponent<ve::Button>().AddListener([&ad] { ad.pickMe(); });
  // Hidden until an item comes; the view asks again each time it is enabled.
  news.SetActive(false);
  game.SetActive(false);
  chip.SetActive(false);
  return root;
}

}  // namespace vellora
