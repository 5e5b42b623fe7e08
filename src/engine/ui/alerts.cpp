/*
 * Queues alerts in a ring of reusable slots and shows the one at the head as a modal card. Attach
 * registers the service and hooks it to the UI and the video output; Show fills the slot after the
 * last waiting alert. Draw lays out the head alert and records its button rectangles, which the
 * pointer handler tests, so a button can be hit only after a draw. Press takes the head off the
 * ring and runs its handler, and the next draw shows the following alert.
 */
#include "engine/ui/alerts.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/render/video.h"

namespace ve {

namespace {
constexpr float kCardWidth = 600;  // reference units (720 x 1280 screen)
constexpr float kPad = 44;
constexpr float kButtonH = 100;
constexpr int kTitleSize = 38;
constexpr int kMessageSize = 30;
constexpr int kButtonSize = 34;
const Color kCard = Color::Hex(0xFBFBFD);
const Color kTitle = Color::Hex(0x1C1C28);
const Color kMessage = Color::Hex(0x4A4A5A);
const Color kAccent = Color::Hex(0x3A6FF0);
const Color kDivider = Color::Hex(0xDADAE2);
const Color kDestructive = Color::Hex(0xE5293A);
const Color kPressed = Color::Hex(0xE9E9F0);
}  // namespace

namespace {
// Reserves string storage up front, so that a later assign() of text within text_room reuses it
// instead of allocating.
void MakeRoom(Alerts::Alert& a, size_t text_room, size_t buttons) {
  a.title.reserve(text_room);
  a.message.reserve(text_room);
  a.buttons.reserve(buttons);
}
}  // namespace

Alerts::Alerts() {
  slots_.resize(kSlots);
  for (Alert& a : slots_) MakeRoom(a, kTextRoom, kMaxButtons);
  // Two full texts plus the fixed parts of the log line, "alert: " and " / ", which take 10 of the
  // 16 extra characters.
  log_line_.reserve(2 * kTextRoom + 16);
  button_px_.reserve(kMaxButtons);
  button_labels_.resize(kMaxButtons);
}

Alerts::~Alerts() {
  if (!engine_) return;
  if (overlay_added_)
    if (UI* ui = engine_->Get<UI>()) ui->RemoveOverlay(this);
  if (layer_id_)
    if (Video* v = engine_->Get<Video>()) v->RemoveDrawLayer(layer_id_);
  // Clears the entry only while it still points here, so another Alerts registered since then
  // stays in place.
  if (engine_->Get<Alerts>() == this) engine_->Set<Alerts>(nullptr);
}

void Alerts::Attach(Engine& e) {
  engine_ = &e;
  e.Set<Alerts>(this);
  // Tried again on each PreUpdate because the UI or the video service may be registered after the
  // alerts.
  e.AddHook(Phase::PreUpdate, [this] { EnsureHooked(); });
  e.AddHook(Phase::SceneLoaded, [this] { WarmText(); });
  EnsureHooked();
}

// Sizes scale with the output height, and the card keeps 64 reference units of total side margin.
// At 1080 x 2400, k = 1.875 and the width is 1080 / 1.875 = 576 units; min(600, 576 - 64) = 512
// gives a card of 960 px and an inner width of 960 - 165 = 795 px.
Alerts::Layout Alerts::LayoutFor(Vec2 out) {
  Layout l;
  l.k = out.y / 1280.0f;
  l.cw = std::min(kCardWidth, out.x / l.k - 64) * l.k;
  l.inner = l.cw - 2 * kPad * l.k;
  l.title.size_px = static_cast<int>(std::lround(kTitleSize * l.k));
  l.title.bold = true;
  l.title.color = kTitle;
  l.title.h_align = HAlign::Center;
  l.title.rich = false;
  l.message = l.title;
  l.message.size_px = static_cast<int>(std::lround(kMessageSize * l.k));
  l.message.bold = false;
  l.message.color = kMessage;
  l.message.line_spacing = 1.15f;
  l.button = l.title;
  l.button.size_px = static_cast<int>(std::lround(kButtonSize * l.k));
  l.button.color = kAccent;
  l.button.v_align = VAlign::Middle;
  l.button.wrap = false;
  return l;
}

// An alert can come up at any moment of play: its fonts are opened and
// their printable sets queued with each scene, like the scene's own text,
// and its labels get their textures with room (a message of a few lines),
// so the first alert of a scene makes none.
void Alerts::WarmText() {
  TextSystem* ts = engine_ ? engine_->Get<TextSystem>() : nullptr;
  if (!ts) return;
  const Layout l = LayoutFor(ts->renderer().OutputSize());
  for (int bold = 0; bold < 2; ++bold)
    for (int size : {kTitleSize, kMessageSize, kButtonSize}) {
      TextStyle st;
      st.size_px = static_cast<int>(std::lround(size * l.k));
      st.bold = bold != 0;
      st.rich = false;
      ts->Warm("", st);
    }
  // The wrapped title and message with room for a few lines (their boxes
  // have no height of their own); a button as wide as the card (when alone).
  title_label_.PrepareEmpty(*ts, l.title, {l.inner, 1e6f}, kTextRoom);
  message_label_.PrepareEmpty(*ts, l.message, {l.inner, 1e6f}, kTextRoom);
  for (size_t i = 0; i < button_labels_.size(); ++i) {
    // Same weights as in Draw, where the first button is bold; if the two differ, the prepared
    // labels no longer match what is drawn.
    TextStyle bs = l.button;
    bs.bold = i == 0;
    button_labels_[i].PrepareEmpty(*ts, bs, {l.cw, kButtonH * l.k});
  }
}

// Safe to repeat: overlay_added_ and a nonzero layer_id_ each mark a registration as made, and the
// destructor undoes only those.
void Alerts::EnsureHooked() {
  if (!engine_) return;
  if (!overlay_added_)
    if (UI* ui = engine_->Get<UI>()) {
      ui->AddOverlay(this);
      overlay_added_ = true;
    }
  if (!layer_id_)
    if (Video* v = engine_->Get<Video>()) layer_id_ = v->AddDrawLayer(kDrawLayer, [this](Renderer& r) { Draw(r); });
}

void Alerts::Show(std::string_view title, std::string_view message, std::initializer_list<std::string_view> buttons,
                  std::function<void(int)> done, int destructive_button) {
  if (engine_) {
    log_line_.assign("alert: ").append(title).append(" / ").append(message);
    engine_->log().Info(log_line_);
  }
  // Growing changes the modulus, which would misplace alerts that wrap past the end. With 8 slots
  // and head 3, the order 3..7, 0..2 is first rotated to 0..7, then the new slot 8 is the tail. A
  // pointer kept from Current() must not be used after this.
  if (count_ == slots_.size()) {
    // Every slot waiting: the ring grows by one, in order from its head.
    std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_), slots_.end());
    head_ = 0;
    slots_.emplace_back();
    MakeRoom(slots_.back(), kTextRoom, kMaxButtons);
  }
  // The tail wraps: with head 6, 3 alerts and 8 slots, the new one goes to (6 + 3) % 8 = 1.
  Alert& a = slots_[(head_ + count_) % slots_.size()];
  ++count_;
  a.title.assign(title);
  a.message.assign(message);
  const size_t n = buttons.size() ? buttons.size() : 1;
  a.buttons.resize(n);
  if (buttons.size() == 0) a.buttons[0].assign("OK");
  size_t i = 0;
  for (std::string_view b : buttons) a.buttons[i++].assign(b);
  a.done = std::move(done);
  // An index outside the buttons becomes -1, which matches no button in Draw.
  a.destructive = destructive_button >= 0 && destructive_button < static_cast<int>(n) ? destructive_button : -1;
  // The pop-in runs from the moment the alert is up, drawn or not.
  if (count_ == 1) shown_at_ = engine_ ? engine_->time().realtime() : -1;
  // Whatever the pointer was doing below is over now.
  if (engine_)
    if (UI* ui = engine_->Get<UI>()) ui->CancelPointers();
}

bool Alerts::Press(int index) {
  if (count_ == 0 || index < 0 || index >= static_cast<int>(slots_[head_].buttons.size())) return false;
  // Take it off first: the handler may show the next alert. The slot keeps
  // its strings' storage for a later one.
  std::function<void(int)> done = std::move(slots_[head_].done);
  // A moved-from std::function is left in an unspecified state, so the slot is emptied explicitly.
  slots_[head_].done = nullptr;
  head_ = (head_ + 1) % slots_.size();
  --count_;
  // The next alert must not inherit a press begun on this one.
  pressed_ = -1;
  // A waiting alert starts its pop-in when it reaches the head, not when Show queued it.
  shown_at_ = engine_ ? engine_->time().realtime() : -1;
  // Runs last, from a local copy, because the handler may call Show or Press and change the ring.
  if (done) done(index);
  return true;
}

// Tests the rectangles of the last Draw; on a shared edge the lower index wins.
int Alerts::ButtonAt(Vec2 px) const {
  for (size_t i = 0; i < button_px_.size(); ++i)
    if (button_px_[i].Contains(px)) return static_cast<int>(i);
  return -1;
}

void Alerts::OnOverlayPointer(PointerPhase phase, Vec2 px) {
  if (count_ == 0) return;
  switch (phase) {
    case PointerPhase::Down:
      // Down only remembers the button; Press follows if Up lands on the same one.
      pressed_ = ButtonAt(px);
      pointer_inside_ = pressed_ >= 0;
      break;
    case PointerPhase::Move:
      // Sliding off drops the pressed look and sliding back restores it, while pressed_ keeps the
      // original button.
      pointer_inside_ = pressed_ >= 0 && ButtonAt(px) == pressed_;
      break;
    case PointerPhase::Up: {
      const int b = pressed_;
      // Cleared before Press, whose handler may already bring up another alert.
      pressed_ = -1;
      if (b >= 0 && ButtonAt(px) == b) Press(b);
      break;
    }
  }
}

void Alerts::Draw(Renderer& r) {
  if (count_ == 0) {
    button_px_.clear();
    return;
  }
  TextSystem* ts = engine_ ? engine_->Get<TextSystem>() : nullptr;
  const Vec2 out = r.OutputSize();
  const Layout l = LayoutFor(out);
  const float k = l.k;
  const Alert& a = slots_[head_];

  // A short pop-in on real time, so a paused game still shows it.
  const double now = engine_ ? engine_->time().realtime() : 0;
  // Negative only when the alert came up without an engine; the pop-in then counts from the first
  // draw.
  if (shown_at_ < 0) shown_at_ = now;
  // Eases out over 0.16 s. After 0.08 s, t = 0.5 and ease = 0.75, so the card is at 0.94 + 0.045 =
  // 0.985 of its size.
  const float t = Clamp01(static_cast<float>((now - shown_at_) / 0.16));
  const float ease = 1 - (1 - t) * (1 - t);
  r.FillRect({0, 0, out.x, out.y}, Color{0.04f, 0.04f, 0.08f, 0.55f * ease});

  const float cw = l.cw;
  const float inner = l.inner;
  const TextStyle& title_style = l.title;
  const TextStyle& msg_style = l.message;

  // Text is measured first because the card's height depends on it; a height of 0 means that part
  // is absent and is skipped below.
  float title_h = 0, msg_h = 0;
  if (ts) {
    if (!a.title.empty()) title_h = title_label_.Get(*ts, a.title, title_style, {inner, 0}).content_size.y;
    if (!a.message.empty()) msg_h = message_label_.Get(*ts, a.message, msg_style, {inner, 0}).content_size.y;
  }
  const float gap = (title_h > 0 && msg_h > 0) ? 14 * k : 0;
  const float text_h = title_h + gap + msg_h;
  // For example, at k = 1 a title 46 high and a message 36 high give 46 + 14 + 36 = 96, and a card
  // of 44 + 96 + 44 + 100 = 284.
  const float ch = kPad * k + text_h + kPad * k + kButtonH * k;
  const float scale = 0.94f + 0.06f * ease;
  const Rect card{(out.x - cw * scale) * 0.5f, (out.y - ch * scale) * 0.5f, cw * scale, ch * scale};
  card_px_ = card;
  // Soft shadow, then the card.
  r.FillRoundedRect({card.x, card.y + 10 * k, card.w, card.h}, 30 * k, Color{0, 0, 0, 0.18f * ease});
  r.FillRoundedRect(card, 30 * k * scale, MulAlpha(kCard, ease));

  // Maps a full-size position to the shrunken card by scaling its distance from the card's corner:
  // 44 px in becomes 41.36 at scale 0.94.
  auto place = [&](float x, float y) { return Vec2{card.x + (x - card.x) * scale, card.y + (y - card.y) * scale}; };
  const float left = card.x + kPad * k;
  float y = card.y + kPad * k;
  if (ts && title_h > 0) {
    const TextImage& img = title_label_.image();
    if (img.texture) {
      const Vec2 p = place(left + img.offset.x, y);
      r.DrawTexture(img.texture.get(), img.src(), {std::round(p.x), std::round(p.y), img.size.x * scale, img.size.y * scale},
                    MulAlpha(img.tint, ease));
    }
    y += title_h + gap;
  }
  if (ts && msg_h > 0) {
    const TextImage& img = message_label_.image();
    if (img.texture) {
      const Vec2 p = place(left + img.offset.x, y);
      r.DrawTexture(img.texture.get(), img.src(), {std::round(p.x), std::round(p.y), img.size.x * scale, img.size.y * scale},
                    MulAlpha(img.tint, ease));
    }
  }

  // Buttons share the bottom row, split by hairlines.
  const int n = static_cast<int>(a.buttons.size());
  button_px_.resize(n);
  // Labels only grow in number, so an alert with fewer buttons keeps the others for later.
  if (button_labels_.size() < static_cast<size_t>(n)) button_labels_.resize(n);
  const float row_y = card.y + card.h - kButtonH * k * scale;
  // Buttons share the width equally: two on a 600 px card get 300 each.
  const float bw = card.w / n;
  r.FillRect({card.x, row_y, card.w, std::max(1.0f, k)}, MulAlpha(kDivider, ease));
  for (int i = 0; i < n; ++i) {
    const Rect b{card.x + bw * i, row_y, bw, card.y + card.h - row_y};
    button_px_[i] = b;
    if (i > 0) r.FillRect({b.x, row_y, std::max(1.0f, k), b.h}, MulAlpha(kDivider, ease));
    if (pressed_ == i && pointer_inside_) {
      // Pressed look, keeping the card's rounded bottom corners.
      r.PushClip({b.x + (i > 0 ? 1 : 0), row_y + 1, b.w - (i > 0 ? 1 : 0), b.h - 1});
      r.FillRoundedRect(card, 30 * k * scale, MulAlpha(kPressed, ease));
      r.PopClip();
    }
    // Without a text system the buttons still have rectangles and can be pressed; only their
    // labels are left out.
    if (!ts) continue;
    TextStyle bs = l.button;
    bs.bold = (i == 0);
    if (i == a.destructive) bs.color = kDestructive;
    const TextImage& img = button_labels_[i].Get(*ts, a.buttons[i], bs, {b.w, b.h});
    if (img.texture)
      r.DrawTexture(img.texture.get(), img.src(),
                    {std::round(b.x + img.offset.x), std::round(b.y + img.offset.y), img.size.x, img.size.y},
                    MulAlpha(img.tint, ease));
  }
}

}  // namespace ve
