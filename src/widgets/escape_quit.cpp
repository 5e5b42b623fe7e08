/*
 * Turns an Escape or back key press into one action, tried in a fixed order: the overlay on
 * screen, the scene's intercept, the first usable listed button, then home. Update runs that chain
 * and stops at the first step that takes the key. The listed buttons are kept as handles and
 * resolved again on each press.
 */
#include "widgets/escape_quit.h"

#include "core/my_utils.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/platform/desktop_services.h"
#include "engine/ui/alerts.h"
#include "engine/ui/widgets.h"

namespace vellora {

bool EscapePressed(ve::Engine& e) {
  auto* in = e.Get<ve::Input>();
  return in && (in->KeyPressed(ve::key::Escape) || in->KeyPressed(ve::key::AcBack));
}

bool EscapeToOverlays(ve::Engine& e) {
  if (auto* alerts = e.Get<ve::Alerts>(); alerts && alerts->IsShowing()) {
    // With two buttons index 1 is pressed; an alert without buttons gets 0 instead of -1.
    if (const ve::Alerts::Alert* a = alerts->Current()) alerts->Press(a->buttons.empty() ? 0 : static_cast<int>(a->buttons.size()) - 1);
    return true;
  }
  if (auto* ads = e.Get<ve::DesktopAdverts>(); ads && ads->IsShowing()) {
    // A video closed early pays nothing, as its Skip does.
    if (ads->showing() == ve::DesktopAdverts::Showing::Rewarded || ads->CloseAvailable()) ads->Close();
    return true;
  }
  if (auto* boards = e.Get<ve::DesktopLeaderboards>(); boards && boards->RequestedOverlay().visible) {
    boards->DismissOverlay();
    return true;
  }
  return false;
}

ve::GameObject* EscapeQuit::Press() {
  for (const ve::ObjectHandle& h : ways) {
    ve::GameObject* o = h.Get();
    // A listed button may be gone or hidden by now; the next in order then gets its turn.
    if (!o || !o->activeInHierarchy()) continue;
    auto* b = o->GetComponent<ve::Button>();
    if (!b || !b->IsInteractable()) continue;
    b->Click();
    return o;
  }
  MyUtils::toHome();
  return nullptr;
}

void EscapeQuit::Update() {
  if (!EscapePressed(engine()) || EscapeToOverlays(engine())) return;
  if (intercept && intercept()) return;
  Press();
}

EscapeQuit& AddEscapeQuit(ve::Engine& e, std::initializer_list<ve::GameObject*> buttons) {
  auto& q = e.CreateObject("EscapeQuit").AddComponent<EscapeQuit>();
  for (ve::GameObject* b : buttons)
    if (b) q.ways.push_back(b->handle());
  return q;
}

}  // namespace vellora
