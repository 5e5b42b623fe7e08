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
const Color kPressed = Color::Hex(0xE9E9F0);
}  // namespace

Alerts::~Alerts() {
  if (!engine_) return;
  if (overlay_added_)
    if (UI* ui = engine_->Get<UI>()) ui->RemoveOverlay(this);
  if (layer_id_)
    if (Video* v = engine_->Get<Video>()) v->RemoveDrawLayer(layer_id_);
  if (engine_->Get<Alerts>() == this) engine_->Set<Alerts>(nullptr);
}

void Alerts::Attach(Engine& e) {
  engine_ = &e;
  e.Set<Alerts>(this);
  e.AddHook(Phase::PreUpdate, [this] { EnsureHooked(); });
  e.AddHook(Phase::SceneLoaded, [this] { WarmText(); });
  EnsureHooked();
}

// An alert can come up at any moment of play: its fonts are opened and
// their printable sets queued with each scene, like the scene's own text.
void Alerts::WarmText() {
  TextSystem* ts = engine_ ? engine_->Get<TextSystem>() : nullptr;
  if (!ts) return;
  const float k = ts->renderer().OutputSize().y / 1280.0f;
  for (int bold = 0; bold < 2; ++bold)
    for (int size : {kTitleSize, kMessageSize, kButtonSize}) {
      TextStyle st;
      st.size_px = static_cast<int>(std::lround(size * k));
      st.bold = bold != 0;
      st.rich = false;
      ts->Warm("", st);
    }
}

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

void Alerts::Show(std::string title, std::string message, std::vector<std::string> buttons,
                  std::function<void(int)> done) {
  if (buttons.empty()) buttons.push_back("OK");
  if (engine_) engine_->log().Info("alert: " + title + " / " + message);
  queue_.push_back({std::move(title), std::move(message), std::move(buttons), std::move(done)});
  // The pop-in runs from the moment the alert is up, drawn or not.
  if (queue_.size() == 1) shown_at_ = engine_ ? engine_->time().realtime() : -1;
  // Whatever the pointer was doing below is over now.
  if (engine_)
    if (UI* ui = engine_->Get<UI>()) ui->CancelPointers();
}

bool Alerts::Press(int index) {
  if (queue_.empty() || index < 0 || index >= static_cast<int>(queue_.front().buttons.size())) return false;
  // Take it off first: the handler may show the next alert.
  Alert a = std::move(queue_.front());
  queue_.pop_front();
  pressed_ = -1;
  shown_at_ = engine_ ? engine_->time().realtime() : -1;
  if (a.done) a.done(index);
  return true;
}

int Alerts::ButtonAt(Vec2 px) const {
  for (size_t i = 0; i < button_px_.size(); ++i)
    if (button_px_[i].Contains(px)) return static_cast<int>(i);
  return -1;
}

void Alerts::OnOverlayPointer(PointerPhase phase, Vec2 px) {
  if (queue_.empty()) return;
  switch (phase) {
    case PointerPhase::Down:
      pressed_ = ButtonAt(px);
      pointer_inside_ = pressed_ >= 0;
      break;
    case PointerPhase::Move:
      pointer_inside_ = pressed_ >= 0 && ButtonAt(px) == pressed_;
      break;
    case PointerPhase::Up: {
      const int b = pressed_;
      pressed_ = -1;
      if (b >= 0 && ButtonAt(px) == b) Press(b);
      break;
    }
  }
}

void Alerts::Draw(Renderer& r) {
  if (queue_.empty()) {
    button_px_.clear();
    return;
  }
  TextSystem* ts = engine_ ? engine_->Get<TextSystem>() : nullptr;
  const Vec2 out = r.OutputSize();
  const float k = out.y / 1280.0f;
  const Alert& a = queue_.front();

  // A short pop-in on real time, so a paused game still shows it.
  const double now = engine_ ? engine_->time().realtime() : 0;
  if (shown_at_ < 0) shown_at_ = now;
  const float t = Clamp01(static_cast<float>((now - shown_at_) / 0.16));
  const float ease = 1 - (1 - t) * (1 - t);
  r.FillRect({0, 0, out.x, out.y}, Color{0.04f, 0.04f, 0.08f, 0.55f * ease});

  const float cw = std::min(kCardWidth, out.x / k - 64) * k;
  const float inner = cw - 2 * kPad * k;
  TextStyle title_style;
  title_style.size_px = static_cast<int>(std::lround(kTitleSize * k));
  title_style.bold = true;
  title_style.color = kTitle;
  title_style.h_align = HAlign::Center;
  title_style.rich = false;
  TextStyle msg_style = title_style;
  msg_style.size_px = static_cast<int>(std::lround(kMessageSize * k));
  msg_style.bold = false;
  msg_style.color = kMessage;
  msg_style.line_spacing = 1.15f;

  float title_h = 0, msg_h = 0;
  if (ts) {
    if (!a.title.empty()) title_h = title_label_.Get(*ts, a.title, title_style, {inner, 0}).content_size.y;
    if (!a.message.empty()) msg_h = message_label_.Get(*ts, a.message, msg_style, {inner, 0}).content_size.y;
  }
  const float gap = (title_h > 0 && msg_h > 0) ? 14 * k : 0;
  const float text_h = title_h + gap + msg_h;
  const float ch = kPad * k + text_h + kPad * k + kButtonH * k;
  const float scale = 0.94f + 0.06f * ease;
  const Rect card{(out.x - cw * scale) * 0.5f, (out.y - ch * scale) * 0.5f, cw * scale, ch * scale};
  card_px_ = card;
  // Soft shadow, then the card.
  r.FillRoundedRect({card.x, card.y + 10 * k, card.w, card.h}, 30 * k, Color{0, 0, 0, 0.18f * ease});
  r.FillRoundedRect(card, 30 * k * scale, MulAlpha(kCard, ease));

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
  if (button_labels_.size() < static_cast<size_t>(n)) button_labels_.resize(n);
  const float row_y = card.y + card.h - kButtonH * k * scale;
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
    if (!ts) continue;
    TextStyle bs = title_style;
    bs.size_px = static_cast<int>(std::lround(kButtonSize * k));
    bs.bold = (i == 0);
    bs.color = kAccent;
    bs.v_align = VAlign::Middle;
    bs.wrap = false;
    const TextImage& img = button_labels_[i].Get(*ts, a.buttons[i], bs, {b.w, b.h});
    if (img.texture)
      r.DrawTexture(img.texture.get(), img.src(),
                    {std::round(b.x + img.offset.x), std::round(b.y + img.offset.y), img.size.x, img.size.y},
                    MulAlpha(img.tint, ease));
  }
}

}  // namespace ve
