// Media fetched over the network: a finished Net::GetBytes request turned
// into a clip or a picture (GET to a clip, GET to a picture).
//
//   HttpRequest req = net.GetBytes(url);
//   co_await req;
//   auto song = ClipFromRequest(req);              // MP3 streams, WAV decodes at once
//   auto photo = PictureFromRequest(renderer, req);
//
// Both give nullptr, with the reason in *error, while the request runs, when
// it failed, or when the body is not that kind of media: a failed download
// is never taken for a clip or a picture.
#pragma once
#include <memory>
#include <string>

namespace ve {

class AudioClip;
class HttpRequest;
class Renderer;
class Texture;

// Takes the body out of the request (no copy of a long song); a second call
// on the same request gives nothing.
std::shared_ptr<AudioClip> ClipFromRequest(HttpRequest& req, std::string* error = nullptr);
// Decodes PNG or JPEG bytes into a texture of that renderer.
std::shared_ptr<Texture> PictureFromRequest(Renderer& r, const HttpRequest& req, std::string* error = nullptr);

}  // namespace ve
