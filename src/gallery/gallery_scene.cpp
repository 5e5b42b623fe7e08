// The Gallery scene: header with quit and the flower chip, the page
// selector, a 3 x 6 grid of thumbnail cards, the full-photo view with
// previous / next / save, and the loading cover.
#include <string>

#include "economy/flowers.h"
#include "economy/flowers_view.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "engine/ui/dropdown.h"
#include "gallery/gallery.h"
#include "gallery/gallery_scene.h"
#include "widgets/escape_quit.h"
#include "widgets/screen_parts.h"
#include "widgets/style.h"
#include "widgets/ui_kit.h"

namespace vellora {

namespace {
using namespace ve;
using namespace ui_kit;

// Three by six gives 18 slots, which has to agree with GLRControl::iAmountPerPage (18); kThumbPool
// (36) is sized as two such pages, so a different grid means changing those constants too.
constexpr int kCols = 3;
constexpr int kRows = 6;
// With the 12 unit gap the grid measures 3 * 162 + 2 * 12 = 510 wide and 6 * 162 + 5 * 12 = 1032
// high.
constexpr float kCell = 162;
constexpr float kGap = 12;
}  // namespace

// Builds the widget tree and hands the controller pointers to the parts it drives. Later siblings
// are drawn over earlier ones, so the order of the blocks is the layering: backdrop, grid, photo
// view, loading cover, then quit and wallet. Moving a block changes what covers what.
void BuildGallery(Engine& e) {
  GameObject& canvas = ui::NewCanvas(e, "Canvas");
  Backdrop(e, canvas, Glow::Top(260, -40, 520, style::kPink.WithAlpha(0.10f)),
           Glow::Low(-300, 120, 560, style::kCoral.WithAlpha(0.07f)));

  GameObject& ctrl_obj = e.CreateObject("GLRControl");
  auto& ctrl = ctrl_obj.AddComponent<GLRControl>();

  // ---- grid screen ----
  GameObject& grid_screen = ui::NewElement(e, "_CTNGallery", canvas, ui::Fill());
  ui::NewText(e, "Title", grid_screen, ui::Top(36, 30, 330, 60), "Gallery", 44, style::kInk, TextAnchor::MiddleLeft, true);
  GameObject& dd = ui::NewImage(e, "_PageSelect", grid_screen, ui::Top(97, 118, 526, 64), style::kCard, 32);
  auto& drop = dd.AddComponent<Dropdown>();
  GameObject& caption = ui::NewText(e, "Caption", dd, ui::Fill(28, 0, 64, 0), "", 28, style::kInk, TextAnchor::MiddleLeft, true);
  drop.captionText = caption.GetComponent<Text>();
  drop.listColor = style::kCardHi;
  drop.itemTextColor = style::kInk;
  drop.selectedColor = style::kPink.WithAlpha(0.45f);
  drop.arrowColor = style::kPink;
  drop.itemHeight = 64;
  drop.fontSize = 28;
  // The index passed in is ignored, since LoadANewPage takes no argument. Capturing ctrl by
  // reference outlives this function because it refers to the component itself, not to a local
  // object; the same holds for the other listeners here.
  drop.onValueChanged = [&ctrl](int) { ctrl.LoadANewPage(); };
  ctrl.pDropdown = &drop;

  // Centred under the page selector, equal margins on both sides.
  GameObject& grid = ui::NewElement(e, "Grid", grid_screen,
                                    {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -200},
                                     {kCols * kCell + (kCols - 1) * kGap, kRows * kCell + (kRows - 1) * kGap}});
  for (int i = 0; i < kCols * kRows; ++i) {
    // Slots fill row by row from the top left: i = 7 is column 1, row 2, so x = 174 and y = 348.
    const float x = (i % kCols) * (kCell + kGap), y = (i / kCols) * (kCell + kGap);
    GameObject& slot = ui::NewButton(e, "Slot" + std::to_string(i), grid, ui::Top(x, y, kCell, kCell), "", style::kCard,
                                     style::kInk, 24, 20);
    // Made before the thumbnail, so a shown picture covers the dots instead of being drawn under
    // them.
    GameObject& sign = ui::NewText(e, "LoadingSign", slot, ui::Fill(), "...", 40, style::kMuted, TextAnchor::MiddleCenter, true);
    GameObject& thumb = ui::NewImage(e, "Thumb", slot, ui::Fill(6, 6, 6, 6), kWhite, 18);
    // The picture lies over the slot's button and must not take the tap meant for it.
    thumb.GetComponent<Image>()->raycastTarget = false;
    thumb.SetActive(false);
    // Over the thumbnail from the tap until the full view opens.
    GameObject& opening = Img(e, "OpeningSign", slot, ui::Fill(), style::kPink.WithAlpha(0.9f), 18);
    ui::NewText(e, "Label", opening, ui::Fill(), "Opening\xE2\x80\xA6", 24, style::kInk, TextAnchor::MiddleCenter, true);
    opening.SetActive(false);
    auto& item = slot.AddComponent<GLRItem>();
    item.theControl = &ctrl;
    // This is the slot's place on the page, 0 to 17, and equals its index in _GITems because the
    // slots are pushed in loop order. It is not a photo id.
    item.myIDInGallery = i;
    item.theThumbnail = thumb.GetComponent<Image>();
    item.myLoadingSign = &sign;
    item.myOpeningSign = &opening;
    slot.GetComponent<Button>()->AddListener([&item] { item.TapOnMe(); });
    ctrl._GITems.push_back(&item);
  }
  GameObject& empty = ui::NewText(e, "_EmptyNote", grid_screen, ui::Center(0, 0, 600, 60), "No photos yet", 32,
                                  style::kMuted, TextAnchor::MiddleCenter);
  // Hidden from the start, so an empty grid does not claim there are no photos before the count is
  // known.
  empty.SetActive(false);
  ctrl._EmptyNote = empty.GetComponent<Text>();
  ctrl._CTNGallery = &grid_screen;

  // ---- full-photo view: covers the grid so taps stop there; opaque, or the
  // grid's title shows through beside Close ----
  GameObject& photo = ui::NewImage(e, "_CTNPhoto", canvas, ui::Fill(), style::kNight, 0);
  GameObject& frame = Img(e, "PhotoFrame", photo, ui::Center(0, 60, 700, 700), style::kCard, 36);
  (void)frame;
  // After the frame, so it is drawn on the card rather than under it.
  GameObject& sign = ui::NewText(e, "_LDSign", photo, ui::Center(0, 60, 600, 60), "Loading photo...", 32, style::kMuted,
                                 TextAnchor::MiddleCenter);
  // At 680 inside the 700 frame, with the same centre, the photo leaves a 10 unit border of card
  // on each side.
  GameObject& full = ui::NewImage(e, "_FullPhoto", photo, ui::Center(0, 60, 680, 680), kWhite, 28);
  full.GetComponent<Image>()->raycastTarget = false;
  full.SetActive(false);
  // Top left: Quit keeps the top right corner above every view.
  GameObject& close = ui::NewButton(e, "BtnClose", photo, ui::Top(28, 34, 150, 60), "Close",
                                    style::kCardHi, style::kInk, 30, 26);
  close.GetComponent<Button>()->AddListener([&ctrl] { ctrl.ClickCloseFullPhoto(); });
  GameObject& prev = ui::NewButton(e, "_BTNPrev", photo, ui::Center(-250, -380, 170, 90), "Prev", style::kCardHi,
                                   style::kInk, 45, 30);
  prev.GetComponent<Button>()->AddListener([&ctrl] { ctrl.ClickJumpToOtherPhoto(false); });
  GameObject& next = ui::NewButton(e, "_BTNNext", photo, ui::Center(250, -380, 170, 90), "Next", style::kCardHi,
                                   style::kInk, 45, 30);
  next.GetComponent<Button>()->AddListener([&ctrl] { ctrl.ClickJumpToOtherPhoto(true); });
  GameObject& save = ui::NewButton(e, "BtnSave", photo, ui::Center(0, -380, 260, 96), "Save", style::kPink, style::kInk,
                                   48, 34);
  save.GetComponent<Button>()->AddListener([&ctrl] { ctrl.ClickDownloadPhoto(); });
  // The label moves left to make room for the price: the icon spans 32 to 72 right of the button's
  // centre and the number starts at 74.
  if (auto* label = save.FindChild("Label")) label->GetComponent<RectTransform>()->anchoredPosition = {-40, 0};
  GameObject& cost_icon = Img(e, "CostIcon", save, ui::Center(52, 0, 40, 40), kWhite, 0);
  // Without the flower picture the icon becomes a plain gold square, so the price still has a
  // marker beside it.
  if (TexturePtr flower = Picture(e, "Images/flower")) cost_icon.GetComponent<Image>()->SetTexture(flower);
  else cost_icon.GetComponent<Image>()->color = style::kGold;
  // The text is taken from _CostDownload once, at build time; code that changes the cost later
  // must also set _CostDisplay.
  GameObject& cost = ui::NewText(e, "_CostDisplay", save, ui::Center(104, 0, 60, 50), std::to_string(ctrl._CostDownload),
                                 30, style::kInk, TextAnchor::MiddleLeft, true);
  ui::NewText(e, "SaveHint", photo, ui::Center(0, -470, 600, 40), "Save to your phone's gallery", 24, style::kMuted,
              TextAnchor::MiddleCenter);
  // The photo view is still active when this function returns; only its _FullPhoto image was
  // switched off above.
  ctrl._CTNPhoto = &photo;
  ctrl._FullPhoto = full.GetComponent<Image>();
  ctrl._LDSign = &sign;
  ctrl._BTNNext = &next;
  ctrl._BTNPrev = &prev;
  ctrl._CostDisplay = cost.GetComponent<Text>();
  // Must stay equal to the side given to _FullPhoto above.
  ctrl.wForFullPhoto = 680;

  // ---- loading cover ----
  GameObject& loading = LoadingCover(e, canvas, {.title = "Gallery", .subtitle = "Loading photos..."});
  ctrl._Loading = &loading;

  // ---- header buttons above everything but the wallet panel ----
  GameObject& quit = QuitButton(e, canvas, [&ctrl] { ctrl.QuitToHome(); });
  FlowersView fv = BuildFlowerWallet(e, canvas, ui::Top(330, 30, 190, 56));
  // The controller gets its FlowerManager from the wallet widget, so this can only be set once the
  // wallet has been built.
  ctrl.fManager = fv.wallet;
  AddEscapeQuit(e, {&close, &quit});
}

}  // namespace vellora
