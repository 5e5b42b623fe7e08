// Picture files (PNG, JPEG) decoded by the platform's picture decoder into
// textures or pixels, and frames written as PNG. No SDL_image: its loaders
// bring a dozen libraries the game never uses into every start.
#include <png.h>

#include <cstring>
#include <fstream>
#include <system_error>
#include <filesystem>

#include "engine/platform/services.h"
#include "engine/render/render_common.h"
#include "engine/render/renderer.h"

namespace ve {
using render_detail::Warn;
namespace {

// The game's picture files are small; a broken one must not take the memory.
constexpr uintmax_t kMaxPictureFile = uintmax_t{64} << 20;

bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  if (size == 0 || size > kMaxPictureFile) {
    error = size == 0 ? "empty file" : "file too large";
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    error = "cannot read the file";
    return false;
  }
  return true;
}

bool DecodeFile(const std::string& path, Picture& pic) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadBytes(path, bytes, error) || !DecodePicture(bytes, pic, &error)) {
    Warn("cannot decode picture", path + " (" + error + ")");
    return false;
  }
  return true;
}

}  // namespace

TexturePtr Renderer::LoadTexture(const std::string& path) {
  Picture pic;
  if (!DecodeFile(path, pic)) return nullptr;
  return CreateTexture(pic.w, pic.h, pic.rgba.data());
}

bool ReadPictureFile(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgba) {
  Picture pic;
  if (!DecodeFile(path, pic)) return false;
  w = pic.w;
  h = pic.h;
  rgba = std::move(pic.rgba);
  return true;
}

TexturePtr Renderer::LoadTextureFromMemory(std::span<const uint8_t> bytes) {
  if (bytes.empty()) {
    Warn("cannot decode picture", "no bytes");
    return nullptr;
  }
  Picture pic;
  std::string error;
  if (!DecodePicture(bytes, pic, &error)) {
    Warn("cannot decode picture", "memory (" + error + ")");
    return nullptr;
  }
  return CreateTexture(pic.w, pic.h, pic.rgba.data());
}

namespace render_detail {

bool WritePng(const std::string& path, int w, int h, const void* rgba, int pitch) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = PNG_FORMAT_RGBA;
  const bool ok = w > 0 && h > 0 && png_image_write_to_file(&img, path.c_str(), 0, rgba, pitch, nullptr);
  if (!ok) Warn("screenshot failed", path + " (" + (img.message[0] ? img.message : "nothing to write") + ")");
  png_image_free(&img);
  return ok;
}

}  // namespace render_detail
}  // namespace ve
