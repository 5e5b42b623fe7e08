/*
 * Builds, switches and reads back the badge on an answer button, and times the hold on a revealed
 * answer. The badge functions keep no state beside the scene: they find the badge and its glyph by
 * object name, so building and lookup must use the same names. Until AddAnswerMark has run on a
 * button, the other two treat it as unmarked.
 */
#include "widgets/answer_mark.h"

#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/ui/builder.h"
#include "widgets/style.h"

namespace vellora {

namespace {
constexpr const char* kMarkName = "AnswerMark";
}

ve::GameObject& AddAnswerMark(ve::Engine& e, ve::GameObject& button, float size, float inset) {
  namespace ui = ve::ui;
  // Anchors and pivot share the middle of the right edge, so a negated inset moves the badge
  // inwards: size 54 and inset 18 cover 72 to 18 units from that edge.
  ve::GameObject& badge =
      ui::NewImage(e, kMarkName, button, {{1, 0.5f}, {1, 0.5f}, {1, 0.5f}, {-inset, 0}, {size, size}}, style::kNight,
                   size / 2);
  badge.GetComponent<ve::Image>()->raycastTarget = false;
  ve::GameObject& glyph = ui::NewText(e, "Glyph", badge, ui::Fill(), kRightGlyph, static_cast<int>(size * 0.6f),
                                      style::kInk, ve::TextAnchor::MiddleCenter, true);
  if (auto* img = glyph.GetComponent<ve::Image>()) img->raycastTarget = false;
  badge.SetActive(false);
  return badge;
}

void ShowAnswerMark(ve::GameObject* button, AnswerMark m) {
  if (!button) return;
  ve::GameObject* badge = button->FindChild(kMarkName);
  if (!badge) return;
  badge->SetActive(m != AnswerMark::None);
  if (m == AnswerMark::None) return;
  const bool right = m == AnswerMark::Right;
  // A dark disc reads on the lit button; the glyph carries right or wrong.
  if (auto* img = badge->GetComponent<ve::Image>()) img->color = style::kNight.WithAlpha(0.4f);
  if (ve::GameObject* g = badge->FindChild("Glyph"))
    if (auto* t = g->GetComponent<ve::Text>()) t->SetText(right ? kRightGlyph : kWrongGlyph);
}

AnswerMark ShownAnswerMark(const ve::GameObject* button) {
  if (!button) return AnswerMark::None;
  const ve::GameObject* badge = button->FindChild(kMarkName);
  if (!badge || !badge->activeSelf()) return AnswerMark::None;
  const ve::GameObject* g = badge->FindChild("Glyph");
  const auto* t = g ? g->GetComponent<ve::Text>() : nullptr;
  // A visible badge reads as Right unless its text is the cross, even when the glyph is missing.
  return t && t->text == kWrongGlyph ? AnswerMark::Wrong : AnswerMark::Right;
}

RevealHold::RevealHold(ve::Engine& e, double seconds)
    : engine(&e), until(e.time().time() + seconds), started_frame(e.time().frameCount()) {}

bool RevealHold::IsDone() const {
  // Tested before the frame check, so a hold of zero seconds is over at once.
  if (engine->time().time() >= until) return true;
  if (engine->time().frameCount() == started_frame) return false;
  // A tap ends it when the finger lifts: a button's click comes with the
  // lift, before this is asked, so the tap cannot also pick on what follows.
  const auto* in = engine->Get<ve::Input>();
  return in && (in->PointerReleased() || in->AnyKeyPressed());
}

}  // namespace vellora
