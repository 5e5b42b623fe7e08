#include "engine/res/remote_media.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/audio/audio_clip.h"
#include "engine/net/http.h"
#include "engine/render/renderer.h"

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define VE_DECODE_INLINE 1
#endif

namespace ve {

// Blocks for jobs (each with its shared count), on a free list: a job's
// block goes back when its last holder lets go, on whichever thread.
class PictureJobs {
 public:
  static void Run(PictureJob& job) { job.Run(); }
  static std::shared_ptr<PictureJob> Make() { return std::allocate_shared<PictureJob>(Alloc<PictureJob>{}); }

  template <class T>
  struct Alloc {
    using value_type = T;
    Alloc() = default;
    template <class U>
    Alloc(const Alloc<U>&) {}
    T* allocate(size_t n) {
      if (n != 1 || sizeof(T) > kBlock || alignof(T) > alignof(std::max_align_t))
        return static_cast<T*>(::operator new(n * sizeof(T)));
      return static_cast<T*>(Blocks().Get());
    }
    void deallocate(T* p, size_t n) {
      if (n != 1 || sizeof(T) > kBlock || alignof(T) > alignof(std::max_align_t)) return ::operator delete(p);
      Blocks().Put(p);
    }
    template <class U>
    bool operator==(const Alloc<U>&) const { return true; }
  };

 private:
  static constexpr size_t kBlock = 512;
  static constexpr int kBlocksAtStart = 8;
  struct Free {
    Free* next;
  };
  struct Pool {
    std::mutex mu;
    Free* head = nullptr;
    Pool() {
      for (int i = 0; i < kBlocksAtStart; ++i) Put(::operator new(kBlock));
    }
    void* Get() {
      {
        std::lock_guard lock(mu);
        if (Free* f = head) {
          head = f->next;
          return f;
        }
      }
      return ::operator new(kBlock);  // grows by one when every block is out
    }
    void Put(void* p) {
      std::lock_guard lock(mu);
      auto* f = static_cast<Free*>(p);
      f->next = head;
      head = f;
    }
  };
  // Never destroyed: a job may end during exit.
  static Pool& Blocks() {
    static Pool* pool = new Pool;
    return *pool;
  }
};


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
  void Post(std::shared_ptr<PictureJob> job) {
    {
      std::lock_guard lock(mu_);
      if (queue_.capacity() == 0) queue_.reserve(kQueue);
      queue_.push_back(std::move(job));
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
  static constexpr size_t kQueue = 16;
  void Run() {
    for (;;) {
      std::shared_ptr<PictureJob> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stop_ || head_ < queue_.size(); });
        if (head_ == queue_.size()) return;
        job = std::move(queue_[head_++]);
        if (head_ == queue_.size()) {  // drained: the storage is used again from the start
          queue_.clear();
          head_ = 0;
        }
      }
      PictureJobs::Run(*job);
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<PictureJob>> queue_;
  size_t head_ = 0;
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

void PictureJob::Finish(std::string_view error) {
  error_.assign(error);
  done_.store(true, std::memory_order_release);
}

void PictureJob::SetWhat(std::string_view what) {
  what_len_ = std::min(what.size(), sizeof what_);
  if (what_len_) std::memcpy(what_, what.data(), what_len_);
}

void PictureJob::Run() {
  std::string why;
  if (picture_.encoded.empty())
    why = "no body";
  else if (!DecodePicture(picture_.encoded, picture_, &why, budget_) && why.empty())
    why = "not a PNG or JPEG picture";
  Finish(why.empty() ? std::string() : What() + ": " + why);
}


std::shared_ptr<Texture> PictureJob::MakeTexture(Renderer& r, std::string* error) {
  if (!IsDone()) {
    SetError(error, What() + ": still decoding");
    return nullptr;
  }
  if (!error_.empty()) {
    SetError(error, error_);
    return nullptr;
  }
  if (!picture_.HasPixels()) {
    SetError(error, What() + ": no pixels (already taken)");
    return nullptr;
  }
  auto tex = r.CreateTexture(picture_.w, picture_.h, picture_.rgba.data());
  if (!tex) SetError(error, What() + ": no texture for the picture");
  return tex;
}

namespace {
// The worker holds the job while it decodes, so a caller that gives up (a
// scene torn down) leaves it nothing dangling.
PictureJobPtr Post(PictureJobPtr job) {
#ifdef VE_DECODE_INLINE
  PictureJobs::Run(*job);
#else
  DecodeWorker::Get().Post(job);
#endif
  return job;
}
}  // namespace

PictureJobPtr DecodePictureAsync(std::vector<uint8_t> bytes, std::string what, PictureBudget budget) {
  PictureJobPtr job = PictureJobs::Make();
  job->SetWhat(what);
  job->picture_.encoded = std::move(bytes);
  job->budget_ = budget;
  return Post(std::move(job));
}

// The job for a finished request, or one already ended with the reason
// when the request cannot give a picture.
std::shared_ptr<PictureJob> PictureJobFor(const HttpRequest& req) {
  PictureJobPtr job = PictureJobs::Make();
  job->SetWhat(req.Url());
  if (std::string why = Unusable(req); !why.empty()) job->Finish(why);
  else if (req.Bytes().empty()) job->Finish(req.Url() + ": no body (not a GetBytes request)");
  return job;
}

PictureJobPtr PictureFromRequest(const HttpRequest& req, PictureBudget budget) {
  PictureJobPtr job = PictureJobFor(req);
  if (job->IsDone()) return job;
  // A copy: the request keeps its body for the caller.
  job->picture_.encoded.assign(req.Bytes().begin(), req.Bytes().end());
  job->budget_ = budget;
  return Post(std::move(job));
}

PictureJobPtr PictureFromRequest(HttpRequest&& req, PictureBudget budget) {
  PictureJobPtr job = PictureJobFor(req);
  if (job->IsDone()) return job;
  job->picture_.encoded = req.TakeBytes();  // moved, not copied
  job->budget_ = budget;
  return Post(std::move(job));
}

}  // namespace ve
