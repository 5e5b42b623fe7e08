// Picture files (PNG, JPEG) decoded through SDL_image into textures or pixels.
#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

#include "engine/render/render_common.h"
#include "engine/render/renderer.h"

namespace ve {
using render_detail::Warn;
namespace {

// Surface in RGBA byte order, converted when needed; nullptr on failure.
SDL_Surface* ToRgba(SDL_Surface* s) {
  if (!s) return nullptr;
  if (s->format->format == SDL_PIXELFORMAT_RGBA32) return s;
  SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  return c;
}

}  // namespace

static TexturePtr FromSurface(Renderer& r, SDL_Surface* s, const std::string& what) {
  s = ToRgba(s);
  if (!s) {
    Warn("cannot decode picture", what + " (" + IMG_GetError() + ")");
    return nullptr;
  }
  SDL_LockSurface(s);
  TexturePtr t = r.CreateTexture(s->w, s->h, static_cast<const uint8_t*>(s->pixels), s->pitch);
  SDL_UnlockSurface(s);
  SDL_FreeSurface(s);
  return t;
}

TexturePtr Renderer::LoadTexture(const std::string& path) {
  return FromSurface(*this, IMG_Load(path.c_str()), path);
}

bool ReadPictureFile(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgba) {
  SDL_Surface* s = ToRgba(IMG_Load(path.c_str()));
  if (!s) {
    Warn("cannot decode picture", path + " (" + IMG_GetError() + ")");
    return false;
  }
  SDL_LockSurface(s);
  w = s->w;
  h = s->h;
  rgba.resize(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    std::memcpy(rgba.data() + static_cast<size_t>(y) * w * 4, static_cast<const uint8_t*>(s->pixels) + y * s->pitch,
                static_cast<size_t>(w) * 4);
  SDL_UnlockSurface(s);
  SDL_FreeSurface(s);
  return true;
}

TexturePtr Renderer::LoadTextureFromMemory(std::span<const uint8_t> bytes) {
  if (bytes.empty()) {
    Warn("cannot decode picture", "no bytes");
    return nullptr;
  }
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  return FromSurface(*this, rw ? IMG_Load_RW(rw, 1) : nullptr, "memory");
}

}  // namespace ve
