// Media fetched over the network: a finished Net::GetBytes request turned
// into a clip or a picture (GET to a clip, GET to a picture).
//
//   HttpRequest req = net.GetBytes(url);
//   co_await req;
//   auto song = ClipFromRequest(req);              // MP3 streams, WAV decodes at once
//   auto photo = PictureFromRequest(req);          // decodes off the main thread
//   co_await photo;
//   TexturePtr tex = photo->MakeTexture(renderer, &why);
//
// A request that runs, failed, or whose body is not that kind of media gives
// nothing, with the reason in *error: a failed download is never taken for a
// clip or a picture.
#pragma once
#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/platform/services.h"
#include "engine/render/texture.h"

namespace ve {

class AudioClip;
class HttpRequest;
class Renderer;
class Texture;

// Takes the body out of the request (no copy of a long song); a second call
// on the same request gives nothing.
std::shared_ptr<AudioClip> ClipFromRequest(HttpRequest& req, std::string* error = nullptr);

// A box a picture is fitted into on the decode worker: one larger is
// scaled down (its shape kept) and the pixels are laid at the top-left of a
// w x h image, so a texture made once at that size takes any picture. The
// part with the picture is shown_w() x shown_h().
struct PictureFit {
  int w = 0;
  int h = 0;
};

// A picture decoded on a worker thread (within the pixel budget). Await it,
// then take the texture on the main thread. Dropping the job early is safe.
// Jobs come from a pool of blocks and name their picture in place, so
// starting one allocates nothing beyond its copy of the bytes.
class PictureJob {
 public:
  bool IsDone() const { return done_.load(std::memory_order_acquire); }
  // Once done: a texture of that renderer, or nullptr with *error. Where
  // the worker prepared the pixels in the renderer's own form (software
  // back end) the texture takes them as they are: nothing is copied here.
  std::shared_ptr<Texture> MakeTexture(Renderer& r, std::string* error = nullptr);
  // Once done: the picture's pixels into t (of the picture's size), taken as
  // prepared where they were, else copied; t's old pixels are freed with
  // the job (ReleasePicture: on the worker). False when they do not fit.
  bool FillTexture(Texture& t);
  // Once done: the decoded pixels and the original bytes.
  const Picture& picture() const { return picture_; }
  Picture TakePicture() { return std::move(picture_); }
  // The encoded file alone (the pixels stay, for ReleasePicture to free).
  std::vector<uint8_t> TakeEncoded() { return std::move(picture_.encoded); }
  const std::string& error() const { return error_; }
  bool ok() const { return IsDone() && error_.empty(); }
  // The picture's own size within a fitted one (else the whole picture).
  int shown_w() const { return shown_w_ ? shown_w_ : picture_.w; }
  int shown_h() const { return shown_h_ ? shown_h_ : picture_.h; }

 private:
  friend std::shared_ptr<PictureJob> DecodePictureAsync(std::vector<uint8_t>, std::string, PictureBudget);
  friend std::shared_ptr<PictureJob> PictureFromRequest(const HttpRequest&, PictureBudget);
  friend std::shared_ptr<PictureJob> PictureFromRequest(HttpRequest&&, PictureFit, PictureBudget);
  friend std::shared_ptr<PictureJob> PictureJobFor(const HttpRequest&);
  friend class PictureJobs;
  void Finish(std::string_view error);
  void Run();  // on the decode worker
  void SetWhat(std::string_view what);
  std::string What() const { return std::string(what_, what_len_); }  // for messages

  Picture picture_;
  TexturePixels prepared_;  // picture_'s pixels in the back end's form, when it has one
  TexturePixels retired_;   // a filled texture's old pixels, freed with the job
  char what_[200] = {};  // the address, cut to fit: it only names the picture in messages
  size_t what_len_ = 0;
  std::string error_;
  PictureBudget budget_;
  PictureFit fit_;
  int shown_w_ = 0, shown_h_ = 0;
  std::atomic<bool> done_{false};
};
using PictureJobPtr = std::shared_ptr<PictureJob>;

// Makes the jobs' blocks and starts the decode worker now, so the first
// picture of a scene that loads them later allocates nothing on its frame.
// Safe to call any number of times; scenes call it while they load.
void PreparePictureDecoding();
// Lets a job go on the decode worker, so a big picture's pixels and bytes
// are freed off the frame (freeing megabytes costs the frame about a
// millisecond). The caller's reference is taken; others may still hold it.
void ReleasePicture(PictureJobPtr&& job);

// Starts decoding PNG or JPEG bytes; `what` names them in errors.
PictureJobPtr DecodePictureAsync(std::vector<uint8_t> bytes, std::string what, PictureBudget budget = {});
// The same for the body of a finished request (copied); a request that runs
// or failed gives a job that is already done with that error.
PictureJobPtr PictureFromRequest(const HttpRequest& req, PictureBudget budget = {});
// The same, taking the request's body instead of copying it: for a caller
// that keeps no bytes of its own, nothing is allocated on its thread.
PictureJobPtr PictureFromRequest(HttpRequest&& req, PictureBudget budget = {});
// The same, the picture fitted into `fit` (see PictureFit): for a texture
// made once at that size and refilled with each picture.
PictureJobPtr PictureFromRequest(HttpRequest&& req, PictureFit fit, PictureBudget budget = {});
// Lays `pic` into a fit.w x fit.h image as PictureFit says; the size of the
// part holding the picture goes to *shown_w, *shown_h. False for no pixels
// or an empty box.
bool FitPicture(Picture& pic, PictureFit fit, int* shown_w, int* shown_h);

}  // namespace ve
