// Null back end: draws nothing, still knows texture sizes (layout without a display).
#include <memory>

#include "engine/render/render_common.h"
#include "engine/render/renderer.h"

namespace ve {
using render_detail::Warn;

namespace {

class NullRenderer final : public Renderer {
 public:
  NullRenderer(int w, int h) : Renderer(RendererKind::Null), w_(w), h_(h) { clips_.reserve(16); }
  ~NullRenderer() override { DetachAllTextures(); }
  void BeginFrame(Color) override { clips_.clear(); }
  void EndFrame() override {}
  Vec2 OutputSize() const override { return {static_cast<float>(w_), static_cast<float>(h_)}; }
  void DrawQuad(const Texture* t, Rect, const Vec2[4], Color) override { Drawn(t); }
  void DrawGeometry(const Texture* t, std::span<const Vertex>, std::span<const int>) override { Drawn(t); }
  bool Screenshot(const std::string& path) override {
    Warn("screenshot needs the software or window renderer", path);
    return false;
  }
  void DestroyTextureHandle(void*) override {}
  bool UpdateTextureHandle(void*, int, int, const uint8_t*, int) override { return true; }

 protected:
  void* CreateTextureHandle(int, int, const uint8_t*, int) override { return nullptr; }
  void ApplyClip(const Rect*) override {}

 private:
  // No texture has pixels here; a pending one drawn still holds the frame
  // for its picture, as in the other back ends.
  void Drawn(const Texture* t) {
    ++stats_.quads;
    if (t) t->NoteDrawnWithoutPixels();
  }
  int w_, h_;
};

}  // namespace

std::unique_ptr<Renderer> MakeNullRenderer(int w, int h) { return std::make_unique<NullRenderer>(w, h); }

}  // namespace ve
