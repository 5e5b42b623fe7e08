/*
 * Assembles shared screen pieces from UI primitives under a parent the caller supplies. QuitButton
 * and LoadingCover return their root object, so the caller decides when it shows. The cover
 * animates itself: a spinner on its root recolours the dots that LoadingCover registers with it.
 */
#include "widgets/screen_parts.h"

#include <cmath>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/scene/component.h"
#include "engine/scene/game_object.h"
#include "engine/ui/alerts.h"
#include "engine/ui/graphics.h"
#include "engine/ui/widgets.h"
#include "widgets/style.h"
#include "widgets/ui_kit.h"

namespace vellora::ui_kit {

using namespace ve;

namespace {

// The ring's light runs round while the cover shows.
class LoadingSpinner : public Component {
 public:
  // Not owned: the dots are descendants of the object carrying the spinner and must last as long
  // as it updates.
  std::vector<Image*> dots;
  Color lit = style::kPink;
  void Update() override {
    const float t = static_cast<float>(engine().time().time()) * 1.6f;
    const float n = static_cast<float>(dots.size());
    for (size_t i = 0; i < dots.size(); ++i) {
      // Each dot trails the one before by 1/n of a turn, and floor wraps negatives too: at t =
      // 0.1, dot 2 of 8 gets -0.15, which becomes 0.85 and an alpha of about 0.36.
      float phase = t - static_cast<float>(i) / n;
      phase -= std::floor(phase);
      dots[i]->color = lit.WithAlpha(0.25f + 0.75f * (1 - phase));
    }
  }
};

void AddGlow(Engine& e, const char* name, GameObject& canvas, const Glow& g) {
  // As both anchors, this point makes pos an offset from the edge; the centred pivot leaves half
  // the glow beyond the edge when pos.y is 0.
  const Vec2 edge{0.5f, g.fromTop ? 1.0f : 0.0f};
  Img(e, name, canvas, {edge, edge, {0.5f, 0.5f}, g.pos, {g.size, g.size}}, g.color, g.size / 2);
}
}  // namespace

void Backdrop(Engine& e, GameObject& canvas, const Glow& top, const Glow& low) {
  Img(e, "Background", canvas, ui::Fill(), style::kIndigo, 0);
  AddGlow(e, "GlowTop", canvas, top);
  AddGlow(e, "GlowLow", canvas, low);
}

GameObject& QuitButton(Engine& e, GameObject& parent, std::function<void()> onQuit, float y) {
  GameObject& quit = ui::NewButton(e, "BtnQuit", parent, {{1, 1}, {1, 1}, {1, 1}, {-28, -y}, {132, 60}}, "Quit",
                                   style::kCardHi, style::kInk, 30, 26);
  if (onQuit) quit.GetComponent<Button>()->AddListener(std::move(onQuit));
  return quit;
}

GameObject& LoadingCover(Engine& e, GameObject& parent, const Loading& l) {
  GameObject& loading = l.opaque ? ui::NewImage(e, "_Loading", parent, ui::Fill(), style::kNight)
                                 : ui::NewElement(e, "_Loading", parent, ui::Fill());
  // The title ends 284 units down and the subtitle 332, so the taller card keeps similar room
  // below: 76 and 88 units.
  const float h = l.subtitle.empty() ? 360 : 420;
  GameObject& card = Img(e, "LoadingCard", loading, ui::Center(l.offset.x, l.offset.y, 560, h), style::kCard, 48);
  GameObject& ring = ui::NewElement(e, "LoadingRing", card, ui::Top(210, 56, 140, 140));
  auto& spin = loading.AddComponent<LoadingSpinner>();
  for (int i = 0; i < 8; ++i) {
    // Sine for x and cosine for y put dot 0 at the top and dot 2 at the right, so the light runs
    // clockwise.
    const float a = 6.2831853f * i / 8;
    GameObject& d = Img(e, "Dot" + std::to_string(i), ring, ui::Center(52 * std::sin(a), 52 * std::cos(a), 26, 26),
                        style::kPink, 13);
    spin.dots.push_back(d.GetComponent<Image>());
  }
  ui::NewText(e, "LoadingTitle", card, ui::Top(0, 228, 560, 56), l.title, 40, style::kInk, TextAnchor::MiddleCenter,
              true);
  if (!l.subtitle.empty())
    ui::NewText(e, "LoadingSub", card, ui::Top(0, 292, 560, 40), l.subtitle, 28, style::kMuted,
                TextAnchor::MiddleCenter);
  return loading;
}

void ConnectionAlert(Engine& e, const std::string& title, const std::string& text, const std::string& otherLabel,
                     std::function<void()> retry, std::function<void()> other) {
  auto* alerts = e.Get<Alerts>();
  // Without an alert service neither callback runs, so the caller gets no answer.
  if (!alerts) return;
  alerts->Show(title, text, {"Try again", otherLabel},
               [retry = std::move(retry), other = std::move(other)](int button) {
                 // Index 0 is "Try again"; any other index counts as the second choice, and either
                 // callback may be empty.
                 if (button == 0) {
                   if (retry) retry();
                 } else if (other) {
                   other();
                 }
               });
}

}  // namespace vellora::ui_kit
