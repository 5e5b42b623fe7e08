// Escape (and a phone's back key) as the way out of a game: an alert, an
// advert or a leaderboard on screen takes it first as its own back; then the
// first of the scene's listed buttons that is on screen and takes taps is
// pressed (dialog closes first, then Quit, then the end panel's Home). With
// none of them on screen the game goes home.
//
//   AddEscapeQuit(e, {lives.dialog_close, &quit, view.home});
#pragma once
#include <functional>
#include <initializer_list>
#include <vector>

#include "engine/scene/component.h"
#include "engine/scene/handle.h"

namespace ve {
class Engine;
class GameObject;
}  // namespace ve

namespace vellora {

// The back of whatever overlay is on screen (alert: its last button, the
// "Quit" or "Cancel"; advert: close once it may close; leaderboard: dismiss).
// True when one was on screen: the key is then used up, even by an advert
// that cannot close yet.
bool EscapeToOverlays(ve::Engine& e);

// True on the frame Escape or the back key went down.
bool EscapePressed(ve::Engine& e);

class EscapeQuit : public ve::Component {
 public:
  std::vector<ve::ObjectHandle> ways;  // buttons, in order of preference
  // The scene's own use of Escape, before the buttons (an arcade game's
  // pause during a round); true when it took the key.
  std::function<bool()> intercept;
  void Update() override;
  // What a press did: the button pressed, or nullptr for home.
  ve::GameObject* Press();
};

EscapeQuit& AddEscapeQuit(ve::Engine& e, std::initializer_list<ve::GameObject*> buttons);

}  // namespace vellora
