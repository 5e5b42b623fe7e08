// The widget showcase: every UI widget and a few running tweens on one
// 720 x 1280 phone screen. Registered by the app as the scene "Showcase".
// Uses the UI, Tweens and (when present) Renderer services of the engine.
#pragma once

namespace ve {
class Engine;
void BuildShowcase(Engine& e);
}  // namespace ve
