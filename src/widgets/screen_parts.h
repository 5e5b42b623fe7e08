// The parts of a full screen that the games and the gallery share: the
// backdrop with its glows, Quit, the loading cover and the connection alert.
#pragma once
#include <functional>
#include <string>

#include "engine/core/math.h"
#include "engine/ui/builder.h"

namespace ve {
class Engine;
class GameObject;
}  // namespace ve

namespace vellora::ui_kit {

// A soft round glow of the backdrop, placed from the top or the bottom edge.
struct Glow {
  bool fromTop = true;
  ve::Vec2 pos;  // offset from the middle of that edge
  float size = 520;
  ve::Color color;
  static Glow Top(float x, float y, float size, ve::Color c) { return {true, {x, y}, size, c}; }
  static Glow Low(float x, float y, float size, ve::Color c) { return {false, {x, y}, size, c}; }
};

// The indigo backdrop with its two glows ("GlowTop", "GlowLow").
void Backdrop(ve::Engine& e, ve::GameObject& canvas, const Glow& top, const Glow& low);

// Quit at the top right of `parent`; `y` is its distance from the top.
ve::GameObject& QuitButton(ve::Engine& e, ve::GameObject& parent, std::function<void()> onQuit, float y = 34);

// The cover ("_Loading") shown while a round or a download gets ready: a
// card with a running ring of dots, a title and a line under it. With
// `opaque` it hides the screen behind; else that stays visible around the card.
struct Loading {
  std::string title = "Loading...";
  std::string subtitle;
  bool opaque = true;
  ve::Vec2 offset{0, 0};  // of the card from the centre
};
ve::GameObject& LoadingCover(ve::Engine& e, ve::GameObject& parent, const Loading& l = {});

// The connection-failure alert: `retry` on the first button, `other` on the second.
void ConnectionAlert(ve::Engine& e, const std::string& title, const std::string& text, const std::string& otherLabel,
                     std::function<void()> retry, std::function<void()> other);

}  // namespace vellora::ui_kit
