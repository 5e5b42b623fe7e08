#include "engine/res/remote_media.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/audio/audio_clip.h"
#include "engine/net/http.h"
#include "engine/render/renderer.h"

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define VE_DECODE_INLINE 1
#endif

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

#ifndef VE_DECODE_INLINE
// One thread for every picture: decodes are rare and each is bounded by the
// budget, so they queue rather than compete with the frame for cores.
class DecodeWorker {
 public:
  static DecodeWorker& Get() {
    static DecodeWorker worker;
    return worker;
  }
  void Post(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(task));
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    cv_.notify_one();
  }
  ~DecodeWorker() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::thread thread_;
  bool stop_ = false;
};
#endif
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

void PictureJob::Finish(std::string error) {
  error_ = std::move(error);
  done_.store(true, std::memory_order_release);
}

std::shared_ptr<Texture> PictureJob::MakeTexture(Renderer& r, std::string* error) {
  if (!IsDone()) {
    SetError(error, what_ + ": still decoding");
    return nullptr;
  }
  if (!error_.empty()) {
    SetError(error, error_);
    return nullptr;
  }
  if (!picture_.HasPixels()) {
    SetError(error, what_ + ": no pixels (already taken)");
    return nullptr;
  }
  auto tex = r.CreateTexture(picture_.w, picture_.h, picture_.rgba.data());
  if (!tex) SetError(error, what_ + ": no texture for the picture");
  return tex;
}

PictureJobPtr DecodePictureAsync(std::vector<uint8_t> bytes, std::string what, PictureBudget budget) {
  auto job = std::make_shared<PictureJob>();
  job->what_ = std::move(what);
  job->picture_.encoded = std::move(bytes);
  // The job owns everything the task touches, so a caller that gives up
  // (a scene torn down) leaves the worker nothing dangling.
  auto task = [job, budget] {
    std::string why;
    if (job->picture_.encoded.empty())
      why = "no body";
    else if (!DecodePicture(job->picture_.encoded, job->picture_, &why, budget) && why.empty())
      why = "not a PNG or JPEG picture";
    job->Finish(why.empty() ? std::string() : job->what_ + ": " + why);
  };
#ifdef VE_DECODE_INLINE
  task();
#else
  DecodeWorker::Get().Post(std::move(task));
#endif
  return job;
}

PictureJobPtr PictureFromRequest(const HttpRequest& req, PictureBudget budget) {
  if (std::string why = Unusable(req); !why.empty()) {
    auto job = std::make_shared<PictureJob>();
    job->what_ = req.Url();
    job->Finish(std::move(why));
    return job;
  }
  if (req.Bytes().empty()) {
    auto job = std::make_shared<PictureJob>();
    job->what_ = req.Url();
    job->Finish(req.Url() + ": no body (not a GetBytes request)");
    return job;
  }
  return DecodePictureAsync(req.Bytes(), req.Url(), budget);
}

}  // namespace ve
