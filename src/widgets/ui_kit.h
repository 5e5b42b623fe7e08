// The small UI helpers every screen builder uses: a picture from the
// packaged resources, a shape that takes no taps, a picture with a plain
// fallback, a text, a button with its listener, a two-colour blend.
#pragma once
#include <string>
#include <utility>

#include "engine/core/math.h"
#include "engine/render/texture.h"
#include "engine/scene/game_object.h"
#include "engine/ui/builder.h"
#include "engine/ui/graphics.h"
#include "engine/ui/widgets.h"

namespace vellora::ui_kit {

// A packaged picture, or nullptr when the build has none by that path.
ve::TexturePtr Picture(ve::Engine& e, const std::string& path);

// An image that takes no taps (decoration).
ve::GameObject& Img(ve::Engine& e, const std::string& name, ve::GameObject& parent, const ve::ui::Place& p,
                    ve::Color c, float radius = 0);

// A picture, or a plain rounded shape in `fallback` when the file is missing.
ve::GameObject& Pic(ve::Engine& e, const std::string& name, ve::GameObject& parent, const ve::ui::Place& p,
                    const std::string& path, ve::Color fallback, float radius = 0, bool keep_aspect = true);

// A picture, or a disc in `fallback` when the file is missing.
ve::Image& PicOrDisc(ve::Engine& e, const std::string& name, ve::GameObject& parent, const ve::ui::Place& p,
                     const std::string& path, ve::Color fallback = ve::kWhite);

ve::Text& Txt(ve::Engine& e, const std::string& name, ve::GameObject& parent, const ve::ui::Place& p,
              const std::string& s, int size, ve::Color c, ve::TextAnchor a = ve::TextAnchor::MiddleCenter,
              bool bold = false);
// A text kept on one line.
ve::Text& Line(ve::Engine& e, const std::string& name, ve::GameObject& parent, const ve::ui::Place& p,
               const std::string& s, int size, ve::Color c, ve::TextAnchor a = ve::TextAnchor::MiddleCenter,
               bool bold = false);

template <class F>
ve::GameObject& Btn(ve::Engine& e, const std::string& name, ve::GameObject& parent, const ve::ui::Place& p,
                    const std::string& label, ve::Color bg, F&& on_click, ve::Color fg, float radius = 30,
                    int font = 30) {
  ve::GameObject& b = ve::ui::NewButton(e, name, parent, p, label, bg, fg, radius, font);
  b.GetComponent<ve::Button>()->AddListener(std::forward<F>(on_click));
  return b;
}

// A dialog's full-screen box over `parent`: its "Backdrop" dims the screen
// below by `dim` (0 to 1) and takes every tap meant for it.
ve::GameObject& DialogBox(ve::Engine& e, const std::string& name, ve::GameObject& parent, float dim);

// Blends the image's colour into `to`. The engine's own gradient ignores
// rounded corners, so a rounded image gets the blend as a small texture.
void Gradient(ve::GameObject& o, ve::Color to, bool horizontal);

}  // namespace vellora::ui_kit
