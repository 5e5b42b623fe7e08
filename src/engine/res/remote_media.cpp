#include "engine/res/remote_media.h"

#include <span>

#include "engine/audio/audio_clip.h"
#include "engine/net/http.h"
#include "engine/render/renderer.h"

namespace ve {

namespace {
void SetError(std::string* error, std::string msg) {
  if (error) *error = std::move(msg);
}

// The request's own failure, or empty when its body can be used.
std::string Unusable(const HttpRequest& req) {
  if (!req.IsDone()) return req.Url() + ": still downloading";
  if (!req.Succeeded()) return req.Url() + ": " + req.Error();
  return {};
}
}  // namespace

std::shared_ptr<AudioClip> ClipFromRequest(HttpRequest& req, std::string* error) {
  if (std::string why = Unusable(req); !why.empty()) {
    SetError(error, std::move(why));
    return nullptr;
  }
  std::vector<uint8_t> bytes = req.TakeBytes();
  if (bytes.empty()) {
    SetError(error, req.Url() + ": no body (already taken, or not a GetBytes request)");
    return nullptr;
  }
  return AudioClip::LoadStreaming(std::move(bytes), req.Url(), error);
}

std::shared_ptr<Texture> PictureFromRequest(Renderer& r, const HttpRequest& req, std::string* error) {
  if (std::string why = Unusable(req); !why.empty()) {
    SetError(error, std::move(why));
    return nullptr;
  }
  if (req.Bytes().empty()) {
    SetError(error, req.Url() + ": no body (not a GetBytes request)");
    return nullptr;
  }
  auto tex = r.LoadTextureFromMemory(std::span<const uint8_t>(req.Bytes()));
  if (!tex) SetError(error, req.Url() + ": not a PNG or JPEG picture");
  return tex;
}

}  // namespace ve
