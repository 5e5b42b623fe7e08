// Textures: pixels the renderer can draw, owned through shared_ptr and
// released with their last user. A texture knows its size even on the null
// back end, so layout works without a display.
//
//   Texture        width, height, back-end handle
//   TexturePixels  pixels already in a back end's own form, made off the
//                  game thread, that a texture adopts without a copy
//   TextureCache   one texture per file path, dropped when unused
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace ve {

class Renderer;

class Texture {
 public:
  Texture(Renderer* owner, int w, int h, void* handle) : owner_(owner), w_(w), h_(h), handle_(handle) {}
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  int width() const { return w_; }
  int height() const { return h_; }
  // SDL_Texture* on the window back end, the CPU pixel store (SoftImage*)
  // on the software back end, nullptr on null.
  void* handle() const { return handle_; }
  Renderer* owner() const { return owner_; }

  // Replaces the pixels (same size, RGBA8 rows of w*4 bytes). Used by the
  // text cache so a changed label reuses its texture when the size fits.
  bool Update(const uint8_t* rgba, int pitch);

  // Drawn while its pixels were still on their way: a picture the screen
  // shows, so the frame waits for it (pictures nothing draws do not hold it).
  bool drawnWithoutPixels() const { return drawn_without_pixels_; }
  void NoteDrawnWithoutPixels() const;

 private:
  friend class Renderer;
  Renderer* owner_;
  int w_, h_;
  void* handle_;
  bool pending_ = false;  // made by CreatePendingTexture, pixels not given yet
  mutable bool drawn_without_pixels_ = false;
};

using TexturePtr = std::shared_ptr<Texture>;

// The form a back end keeps texture pixels in, when it has one of its own
// that can be made away from it.
enum class PixelForm : uint8_t { None, Premultiplied };

// Pixels made ready for a texture on a worker (Renderer::PreparePixels), so
// the game thread neither copies nor converts them: the texture takes the
// buffer as it is. Moves only; frees its buffer wherever it goes last (a
// worker, for a released picture job).
class TexturePixels {
 public:
  TexturePixels() = default;
  TexturePixels(TexturePixels&& o) noexcept { *this = std::move(o); }
  TexturePixels& operator=(TexturePixels&& o) noexcept;
  TexturePixels(const TexturePixels&) = delete;
  TexturePixels& operator=(const TexturePixels&) = delete;
  ~TexturePixels() { reset(); }

  bool empty() const { return data_ == nullptr; }
  int width() const { return w_; }
  int height() const { return h_; }
  PixelForm form() const { return form_; }
  void reset();

 private:
  friend class Renderer;
  void* data_ = nullptr;  // the back end's own handle (SoftImage* for Premultiplied)
  void (*free_)(void*) = nullptr;
  int w_ = 0, h_ = 0;
  PixelForm form_ = PixelForm::None;
};

// Textures by file path. Holds weak references, so a texture goes as soon
// as nothing draws it; Get() loads it again on the next use.
class TextureCache {
 public:
  explicit TextureCache(Renderer& r) : r_(r) {}
  // nullptr (and one log line) when the file is missing or not a picture.
  TexturePtr Get(const std::string& path);
  // Drops entries whose texture has gone.
  void Prune();
  size_t size() const { return map_.size(); }

 private:
  Renderer& r_;
  std::unordered_map<std::string, std::weak_ptr<Texture>> map_;
};

}  // namespace ve
