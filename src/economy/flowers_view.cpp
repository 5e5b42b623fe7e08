#include "economy/flowers_view.h"

#include <string>

#include "economy/flowers.h"
#include "engine/res/resources.h"
#include "widgets/style.h"
#include "widgets/ui_kit.h"

namespace vellora {

namespace {
using namespace ve;
using namespace style;
using namespace ui_kit;

// One offer row: icon, amount, caption, and the status label its countdown writes.
CountdownTxt& Offer(Engine& e, GameObject& row, const char* icon, Color accent, Text*& amount, const char* caption,
                    const std::string& status_name, bool free, FlowerManager& fm) {
  GameObject& disc = Img(e, "Disc", row, ui::Top(24, 30, 120, 120), accent.WithAlpha(0.22f), 60);
  PicOrDisc(e, "Icon", disc, ui::Center(0, 0, 84, 84), icon, accent);
  amount = &Line(e, free ? "_ValOfFree" : "_ValOfRew", row, ui::Top(166, 26, 140, 70), "", 56, kGold,
                TextAnchor::MiddleLeft, true);
  Line(e, "Caption", row, ui::Top(166, 96, 380, 34), caption, 24, kMuted, TextAnchor::MiddleLeft);
  GameObject& pill = Img(e, "Status", row, ui::Top(166, 136, 380, 34), kNight.WithAlpha(0.35f), 17);
  GameObject& status = ui::NewText(e, status_name, pill, ui::Fill(), "", 22, kInk, TextAnchor::MiddleCenter, true);
  // The clock sits beside the wallet, not in the panel: it must run out (and
  // light the chip's badge) while the panel is closed.
  GameObject& clock = e.CreateObject(status_name + "Clock", &fm.gameObject());
  auto& cd = clock.AddComponent<CountdownTxt>();
  cd.myDisplay = status.GetComponent<Text>();
  cd.imFree = free;
  cd.cManager = &fm;
  return cd;
}
}  // namespace

FlowersView BuildFlowerWallet(Engine& e, GameObject& parent, const ui::Place& chip_place) {
  FlowersView v;
  // The wallet sits on an object of its own, so a reward meant for another
  // component (the lives) is never credited here too.
  GameObject& holder = e.CreateObject("FlowerManager");
  auto& fm = holder.AddComponent<FlowerManager>();
  v.wallet = &fm;

  // ---- the balance chip ----
  GameObject& chip = Btn(e, "BtnFlowers", parent, chip_place, "", kCard, [&fm] { fm.OpenPanel(); }, kInk);
  chip.GetComponent<Image>()->cornerRadius = chip_place.size.y * 0.5f;
  const float h = chip_place.size.y;
  PicOrDisc(e, "Icon", chip, ui::Top(8, 6, h - 12, h - 12), "Images/flower", kPink);
  fm.displayCash.push_back(&Line(e, "_TxtCash", chip, ui::Top(h, 0, chip_place.size.x - h - 40, h), "0", 30, kInk,
                                TextAnchor::MiddleLeft, true));
  GameObject& plus = Img(e, "Plus", chip, ui::Top(chip_place.size.x - h + 4, 6, h - 12, h - 12), kPink, (h - 12) * 0.5f);
  Line(e, "P", plus, ui::Fill(), "+", 30, kInk, TextAnchor::MiddleCenter, true);
  GameObject& sign = Img(e, "_SignCollect", chip, ui::Top(chip_place.size.x - 18, -6, 24, 24), kGold, 12);
  fm._SignCollect = &sign;
  v.chip = &chip;

  // ---- the offers panel ----
  GameObject& panel = DialogBox(e, "_PanelCollect", parent, 0.72f);
  GameObject& card = Img(e, "CollectCard", panel, ui::Center(0, 0, 640, 820), kCard, 40);
  GameObject& band = Img(e, "Band", card, ui::Top(0, 0, 640, 170), kCardHi, 40);
  PicOrDisc(e, "Icon", band, ui::Top(290, 20, 60, 60), "Images/flower", kPink);
  Line(e, "Title", band, ui::Top(0, 84, 640, 46), "Flowers", 40, kInk, TextAnchor::MiddleCenter, true);
  GameObject& bal = Img(e, "Balance", card, ui::Top(200, 186, 240, 58), kNight.WithAlpha(0.45f), 29);
  PicOrDisc(e, "Icon", bal, ui::Top(10, 7, 44, 44), "Images/flower", kPink);
  fm.displayCash.push_back(&Line(e, "_TxtCashPanel", bal, ui::Top(60, 0, 170, 58), "0", 32, kGold,
                                TextAnchor::MiddleCenter, true));

  GameObject& free_row = Btn(e, "BtnCollectFree", card, ui::Top(30, 274, 580, 190), "", kCardHi,
                             [&fm] { fm.ClickCollectFree(); }, kInk);
  fm._WaitingFree = &Offer(e, free_row, "Images/flower", kPink, fm._ValOfFree, "Free flowers every minute",
                           "_WaitingFree", true, fm);
  // The badge of an available collect also shows on this row while it waits.
  GameObject& row_sign = Img(e, "Ready", free_row, ui::Top(520, 20, 40, 40), kGold, 20);
  Line(e, "Mark", row_sign, ui::Fill(), "!", 26, kNight, TextAnchor::MiddleCenter, true);

  GameObject& video_row = Btn(e, "BtnRewardWatch", card, ui::Top(30, 484, 580, 190), "", kCardHi,
                              [&fm] { fm.ClickRewardWatch(); }, kInk);
  fm._WaitingReward = &Offer(e, video_row, "Images/play", kTeal, fm._ValOfRew, "Watch a short video",
                             "_WaitingReward", false, fm);
  fm._BTNReward = &video_row.AddComponent<CanvasGroup>();

  Btn(e, "BtnClosePanel", card, ui::Top(170, 702, 300, 84), "Close", kPink, [&fm] { fm.ClosePanel(); }, kInk, 30, 30);
  panel.SetActive(false);
  fm._PanelCollect = &panel;
  v.panel = &panel;

  // The chip's badge and the row's mark go together.
  struct SignMirror : Component {
    GameObject* from = nullptr;
    GameObject* to = nullptr;
    void LateUpdate() override {
      if (from && to && to->activeSelf() != from->activeSelf()) to->SetActive(from->activeSelf());
    }
  };
  auto& mirror = holder.AddComponent<SignMirror>();
  mirror.from = &sign;
  mirror.to = &row_sign;
  return v;
}

}  // namespace vellora
