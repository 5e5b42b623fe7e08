#include "engine/res/resources.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/audio/audio_clip.h"
#include "engine/core/log.h"
#if __has_include("engine/render/renderer.h")
#include "engine/render/renderer.h"
#define VE_RES_HAS_RENDER 1
#endif

namespace ve {

namespace {
constexpr const char* kTextExt[] = {".txt", ".json", ".rss", ".xml", ""};
constexpr const char* kClipExt[] = {".mp3", ".wav", ".ogg"};
constexpr const char* kPictureExt[] = {".png", ".jpg", ".jpeg"};

// Only plain relative paths below the root: no "..", no absolute paths.
bool SafePath(std::string_view p) {
  if (p.empty() || p.front() == '/' || p.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view part = p.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return p.find('\0') == std::string_view::npos;
}
}  // namespace

std::optional<std::string> Resources::Find(std::string_view path, Kind kind) const {
  if (!SafePath(path)) return std::nullopt;
  auto try_list = [&](auto& list) -> std::optional<std::string> {
    for (const char* ext : list) {
      std::string f = root_ + "/" + std::string(path) + ext;
      std::error_code ec;
      if (std::filesystem::is_regular_file(f, ec)) return f;
    }
    return std::nullopt;
  };
  switch (kind) {
    case Kind::Text: return try_list(kTextExt);
    case Kind::Clip: return try_list(kClipExt);
    case Kind::Picture: return try_list(kPictureExt);
  }
  return std::nullopt;
}

std::optional<std::string> Resources::LoadText(std::string_view path) const {
  auto f = Find(path, Kind::Text);
  if (!f) return std::nullopt;
  std::ifstream in(*f, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::shared_ptr<AudioClip> Resources::LoadClip(std::string_view path) {
  std::string key(path);
  if (auto it = clips_.find(key); it != clips_.end())
    if (auto c = it->second.lock()) return c;
  auto f = Find(path, Kind::Clip);
  if (!f) return nullptr;
  std::string err;
  auto clip = AudioClip::LoadStreamingFile(*f, &err);
  if (!clip) {
    if (log_) log_->Warn("resource '" + key + "' is not a playable clip: " + err);
    return nullptr;
  }
  clips_[key] = clip;
  return clip;
}

std::shared_ptr<Texture> Resources::LoadPicture(std::string_view path) {
#ifdef VE_RES_HAS_RENDER
  std::string key(path);
  if (auto it = pictures_.find(key); it != pictures_.end())
    if (auto t = it->second.lock()) return t;
  auto f = Find(path, Kind::Picture);
  if (!f || !renderer_) return nullptr;
  auto tex = renderer_->LoadTexture(*f);
  if (!tex) {
    if (log_) log_->Warn("resource '" + key + "' is not a picture");
    return nullptr;
  }
  pictures_[key] = tex;
  return tex;
#else
  (void)path;
  return nullptr;
#endif
}

void Resources::UnloadUnused() {
  std::erase_if(clips_, [](auto& kv) { return kv.second.expired(); });
  std::erase_if(pictures_, [](auto& kv) { return kv.second.expired(); });
#ifdef VE_RES_HAS_RENDER
  // Pictures loaded by file path elsewhere (sprites) go the same way.
  if (renderer_) renderer_->textures().Prune();
#endif
}

}  // namespace ve
