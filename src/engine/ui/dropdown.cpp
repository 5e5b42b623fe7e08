/*
 * Keeps a chosen index, its caption and a pop-up list that is parented to the canvas object and
 * not to the dropdown. Start fills the caption and calls Build to make a hidden blocker and list;
 * Show calls Build again, which returns early if the options still match, then positions,
 * recolours and activates them. A tap on a row goes through SetValue and then Hide, while a press
 * on the blocker goes straight to Hide. The objects are held by handles and looked up again at
 * each use, because they can be gone.
 */
#include "engine/ui/dropdown.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/ui/builder.h"
#include "engine/ui/draw_context.h"

namespace ve {

void Dropdown::SetValue(int index, bool notify) {
  if (options.empty()) {
    value_ = 0;
    RefreshCaption();
    return;
  }
  // With three options, 7 becomes 2. The comparison below uses the clamped index, so asking for 7
  // while 2 is chosen does not notify.
  index = std::clamp(index, 0, static_cast<int>(options.size()) - 1);
  const bool changed = index != value_;
  value_ = index;
  RefreshCaption();
  if (changed && notify && onValueChanged) onValueChanged(value_);
}

void Dropdown::RefreshCaption() {
  // Copied into the caption's own storage (a conditional would make a temporary).
  if (Text* t = captionText.Get()) {
    // options is public and may have been shortened since value_ was set, so the index is capped
    // again here.
    if (options.empty()) t->text.clear();
    else t->text.assign(options[std::min<size_t>(value_, options.size() - 1)]);
  }
}

GameObject* Dropdown::Item(int index) const {
  if (!expanded() || index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
  return items_[index].Get();
}

void Dropdown::OnPointerUp(const PointerEvent& ev) {
  if (!ev.inside || !interactable || !InteractableInTree()) return;
  if (expanded()) Hide();
  else Show();
}

void Dropdown::Start() {
  // Room for the longest option, so picking one copies into the caption's own buffer.
  if (Text* t = captionText.Get()) {
    size_t longest = 0;
    for (const std::string& o : options) longest = std::max(longest, o.size());
    t->text.reserve(longest);
  }
  RefreshCaption();
  Build();
}

// Also called by Build to clear the old list, so it must leave the dropdown ready for a new one:
// handles blank, rows empty, closed.
void Dropdown::OnDestroy() {
  // The list lives on the canvas, not below this object.
  if (GameObject* l = list_.Get()) engine().Destroy(*l);
  if (GameObject* b = blocker_.Get()) engine().Destroy(*b);
  list_ = {};
  blocker_ = {};
  items_.clear();
  open_ = false;
}

void Dropdown::Build() {
  if (options.empty()) return;
  // The copy in built_options_ is what detects edits to options, as nothing reports them. Either
  // object having been destroyed also forces a rebuild.
  if (list_.Alive() && blocker_.Alive() && built_options_ == options) return;
  RectTransform* rt = rectTransform();
  Canvas* canvas = rt ? rt->canvas() : nullptr;
  if (!canvas) return;
  OnDestroy();  // a list for other options goes
  Engine& e = engine();
  GameObject& root = canvas->gameObject();
  built_options_ = options;

  // Everything outside the list closes it.
  GameObject& blocker = ui::NewElement(e, "DropdownBlocker", root, ui::Fill());
  auto& ph = blocker.AddComponent<PointerHandler>();
  // This lambda and the row listeners hold a raw this, so the blocker and list have to be
  // destroyed along with the dropdown.
  ph.onDown = [this](const PointerEvent&) { Hide(); };
  blocker_ = blocker.handle();

  const int n = static_cast<int>(options.size());
  const float pad = 8;
  // Anchors and pivot at zero let Place write canvas coordinates straight into the position. The
  // size here is a placeholder until then.
  GameObject& list = ui::NewImage(e, "DropdownList", root, ui::Place{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {100, 100}},
                                  listColor, cornerRadius);
  list_ = list.handle();
  // A soft shadow under the list.
  GameObject& shadow = ui::NewImage(e, "Shadow", list, ui::Fill(-4, -8, -4, 0), Color{0, 0, 0, 0.22f}, cornerRadius + 4);
  // The shadow reaches past the list; as a raycast target it would take taps meant for what lies
  // outside.
  shadow.GetComponent<Image>()->raycastTarget = false;
  ui::NewImage(e, "Face", list, ui::Fill(), listColor, cornerRadius);

  RectTransform* content = nullptr;
  ui::NewScrollView(e, "Viewport", list, ui::Fill(pad, pad, pad, pad), n * itemHeight, &content);
  items_.clear();
  items_.reserve(n);
  for (int i = 0; i < n; ++i) {
    // Rows hang from the top of the content: with a height of 72, row 2 sits at -144. Their
    // background is clear until Show colours the chosen one.
    GameObject& item = ui::NewImage(e, "Item" + std::to_string(i), content->gameObject(),
                                    {{0, 1}, {1, 1}, {0.5f, 1}, {0, -i * itemHeight}, {0, itemHeight}},
                                    listColor.WithAlpha(0.0f), cornerRadius * 0.6f);
    item.AddComponent<Button>().AddListener([this, i] {
      // SetValue comes first, so onValueChanged runs while the list is still open and expanded()
      // is true.
      SetValue(i);
      Hide();
    });
    ui::NewText(e, "Label", item, ui::Fill(22, 0, 16, 0), options[i], fontSize, itemTextColor, TextAnchor::MiddleLeft)
        .GetComponent<Text>()
        ->wrap = false;
    items_.push_back(item.handle());
  }
  blocker.SetActive(false);
  list.SetActive(false);
  // Placed once now so the labels' images can be made at their size.
  Place();
  // Both weights are prepared because Show switches rows between them. Regular comes last, leaving
  // each label in its unselected state.
  for (ObjectHandle h : items_)
    if (GameObject* item = h.Get())
      if (GameObject* label = item->FindChild("Label"))
        if (Text* t = label->GetComponent<Text>()) {
          t->bold = true;  // the chosen option shows bold
          t->Prepare();
          t->bold = false;
          t->Prepare();
        }
  canvas->ReserveNodes();
}

// Sizes the list to the rows shown and puts it 10 units below the dropdown, or above if it would
// cross the canvas bottom and fits on top. If neither side fits, it goes below.
void Dropdown::Place() {
  RectTransform* rt = rectTransform();
  Canvas* canvas = rt ? rt->canvas() : nullptr;
  GameObject* list = list_.Get();
  if (!canvas || !list) return;
  const Rect me = rt->WorldRect();
  const Vec2 cs = canvas->size();
  const int n = static_cast<int>(items_.size());
  // The upper bound is kept at 1 or more, since std::clamp needs low <= high even with no rows.
  const int shown = std::clamp(maxVisibleItems, 1, std::max(1, n));
  const float h = shown * itemHeight + 2 * 8.0f;
  // Five rows of 72 plus 8 of padding at each end make h 376. At y 300 the list would start at
  // -86, so on a canvas 1280 high, with a dropdown 80 high, it goes above, at 390.
  const bool below = me.y - 10 - h >= 0 || me.y + me.h + 10 + h > cs.y;
  if (auto* lrt = list->GetComponent<RectTransform>()) {
    lrt->anchoredPosition = {me.x, below ? me.y - 10 - h : me.y + me.h + 10};
    lrt->sizeDelta = {me.w, h};
  }
}

void Dropdown::Show() {
  if (expanded() || options.empty()) return;
  Build();
  GameObject* list = list_.Get();
  GameObject* blocker = blocker_.Get();
  if (!list || !blocker) return;
  Place();
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    GameObject* item = items_[i].Get();
    if (!item) continue;
    if (auto* img = item->GetComponent<Image>()) img->color = i == value_ ? selectedColor : listColor.WithAlpha(0.0f);
    if (GameObject* label = item->FindChild("Label"))
      if (Text* t = label->GetComponent<Text>()) t->bold = i == value_;
  }
  // The blocker and then the list are the canvas's last children, so both
  // sit above all else.
  blocker->SetAsLastSibling();
  list->SetAsLastSibling();
  blocker->SetActive(true);
  list->SetActive(true);
  open_ = true;
  // Open on the chosen option.
  const int n = static_cast<int>(items_.size());
  const int shown = std::clamp(maxVisibleItems, 1, std::max(1, n));
  if (n > shown)
    if (GameObject* vp = list->FindDescendant("Viewport"))
      if (auto* sv = vp->GetComponent<ScrollView>())
        sv->SetNormalizedPosition(static_cast<float>(std::max(0, value_ - shown / 2)) / std::max(1, n - shown));
}

void Dropdown::Hide() {
  if (GameObject* l = list_.Get()) l->SetActive(false);
  if (GameObject* b = blocker_.Get()) b->SetActive(false);
  open_ = false;
}

void Dropdown::Draw(UiDrawContext& ctx) {
  // The chevron at the right end.
  const Rect r = ctx.laid->rect;
  const float s = std::min(r.h * 0.16f, 12.0f);
  const Vec2 c{r.x + r.w - 26 - s, r.y + r.h * 0.5f};
  // Points down when closed and up when open, by mirroring the triangle about its centre line.
  const float flip = expanded() ? -1.0f : 1.0f;
  Renderer::Vertex v[6] = {
      {{c.x - s, c.y + s * 0.5f * flip}, arrowColor, {}},
      {{c.x + s, c.y + s * 0.5f * flip}, arrowColor, {}},
      {{c.x, c.y - s * 0.6f * flip}, arrowColor, {}},
  };
  ctx.Triangles(nullptr, std::span<Renderer::Vertex>(v, 3));
}

}  // namespace ve
