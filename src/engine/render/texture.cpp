// Texture lifetime and the texture cache by file path.
#include "engine/render/renderer.h"
#include "engine/render/texture.h"

namespace ve {

// With no owner_ nothing is unregistered and the handle is left alone, since only a renderer can
// destroy it.
Texture::~Texture() {
  if (owner_) {
    owner_->live_.erase(this);
    --owner_->stats_.textures_alive;
    if (handle_) owner_->DestroyTextureHandle(handle_);
  }
}

bool Texture::Update(const uint8_t* rgba, int pitch) {
  if (!owner_) return false;
  // A pitch of 0 means tightly packed rows: a texture 100 pixels wide is read at 400 bytes per
  // row.
  const bool ok = owner_->UpdateTextureHandle(handle_, w_, h_, rgba, pitch ? pitch : w_ * 4);
  if (ok && owner_->kind_ != RendererKind::Null) owner_->stats_.bytes_converted += static_cast<uint64_t>(w_) * h_ * 4;
  return ok;
}

void Texture::NoteDrawnWithoutPixels() const {
  if (!pending_ || !owner_) return;
  drawn_without_pixels_ = true;
  ++owner_->stats_.drawn_without_pixels;
}

// After reset() data_ is null, so the swap leaves the source empty and its destructor frees
// nothing. Without the self check, reset() would free the very buffer being kept.
TexturePixels& TexturePixels::operator=(TexturePixels&& o) noexcept {
  if (this == &o) return *this;
  reset();
  std::swap(data_, o.data_);
  std::swap(free_, o.free_);
  w_ = o.w_;
  h_ = o.h_;
  form_ = o.form_;
  return *this;
}

void TexturePixels::reset() {
  if (data_ && free_) free_(data_);
  data_ = nullptr;
}

TexturePtr TextureCache::Get(const std::string& path) {
  auto it = map_.find(path);
  // An entry may outlive its texture; lock() then gives null and the file is loaded again,
  // replacing the entry.
  if (it != map_.end())
    if (auto t = it->second.lock()) return t;
  TexturePtr t = r_.LoadTexture(path);
  if (t) map_[path] = t;
  return t;
}

void TextureCache::Prune() {
  for (auto it = map_.begin(); it != map_.end();)
    it = it->second.expired() ? map_.erase(it) : std::next(it);
}

}  // namespace ve
