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
  static void Prepare() { Blocks(); }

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
      StartLocked();
      queue_.push_back(std::move(job));
    }
    cv_.notify_one();
  }
  void Start() {
    std::lock_guard lock(mu_);
    StartLocked();
  }
  // Dropped on the worker; false when the list is full (the caller drops it).
  bool Retire(std::shared_ptr<PictureJob>&& job) {
    {
      std::lock_guard lock(mu_);
      StartLocked();
      if (retired_.size() == retired_.capacity()) return false;
      retired_.push_back(std::move(job));
    }
    cv_.notify_one();
    return true;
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
  void StartLocked() {
    if (queue_.capacity() == 0) queue_.reserve(kQueue);
    if (retired_.capacity() == 0) retired_.reserve(kQueue);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  void Run() {
    std::vector<std::shared_ptr<PictureJob>> dropping;
    dropping.reserve(kQueue);
    for (;;) {
      std::shared_ptr<PictureJob> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stop_ || head_ < queue_.size() || !retired_.empty(); });
        if (!retired_.empty()) {
          // Freed here, not on the frame that let them go.
          dropping.swap(retired_);
          lock.unlock();
          dropping.clear();
          continue;
        }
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
  std::vector<std::shared_ptr<PictureJob>> retired_;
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

bool FitPicture(Picture& pic, PictureFit fit, int* shown_w, int* shown_h) {
  if (!pic.HasPixels() || fit.w <= 0 || fit.h <= 0) return false;
  int sw = pic.w, sh = pic.h;
  if (sw > fit.w || sh > fit.h) {
    const double k = std::min(static_cast<double>(fit.w) / pic.w, static_cast<double>(fit.h) / pic.h);
    sw = std::clamp(static_cast<int>(pic.w * k + 0.5), 1, fit.w);
    sh = std::clamp(static_cast<int>(pic.h * k + 0.5), 1, fit.h);
  }
  std::vector<uint8_t> out(static_cast<size_t>(fit.w) * fit.h * 4, 0);
  const uint8_t* src = pic.rgba.data();
  for (int y = 0; y < sh; ++y) {
    uint8_t* row = &out[static_cast<size_t>(y) * fit.w * 4];
    if (sw == pic.w && sh == pic.h) {
      std::memcpy(row, src + static_cast<size_t>(y) * pic.w * 4, static_cast<size_t>(sw) * 4);
      continue;
    }
    // Each pixel is the mean of the source pixels it covers.
    const int y0 = static_cast<int>(static_cast<int64_t>(y) * pic.h / sh);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * pic.h / sh));
    for (int x = 0; x < sw; ++x) {
      const int x0 = static_cast<int>(static_cast<int64_t>(x) * pic.w / sw);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) * pic.w / sw));
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int v = y0; v < y1; ++v)
        for (int u = x0; u < x1; ++u) {
          const uint8_t* p = src + (static_cast<size_t>(v) * pic.w + u) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 4; ++c) row[x * 4 + c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
  // The edge pixels once more past the picture, so a filtered draw of its
  // part blends nothing from the empty rest of the box.
  if (sw < fit.w)
    for (int y = 0; y < sh; ++y) {
      uint8_t* row = &out[static_cast<size_t>(y) * fit.w * 4];
      std::memcpy(row + sw * 4, row + (sw - 1) * 4, 4);
    }
  if (sh < fit.h) {
    const size_t pitch = static_cast<size_t>(fit.w) * 4;
    std::memcpy(&out[sh * pitch], &out[(sh - 1) * pitch], pitch);
  }
  pic.rgba = std::move(out);
  pic.w = fit.w;
  pic.h = fit.h;
  *shown_w = sw;
  *shown_h = sh;
  return true;
}

// No screen shows a picture larger than this (a full-screen photo on the
// tallest window): larger ones are decoded smaller, which keeps their
// pixels and their texture to a few megabytes.
constexpr int kLargestShownSide = 1280;

void PictureJob::Run() {
  std::string why;
  PictureBudget budget = budget_;
  if (budget.shown_w <= 0 || budget.shown_h <= 0) {
    budget.shown_w = fit_.w > 0 ? fit_.w : kLargestShownSide;
    budget.shown_h = fit_.w > 0 ? fit_.h : kLargestShownSide;
  }
  if (picture_.encoded.empty())
    why = "no body";
  else if (!DecodePicture(picture_.encoded, picture_, &why, budget) && why.empty())
    why = "not a PNG or JPEG picture";
  else if (fit_.w > 0 && why.empty() && !FitPicture(picture_, fit_, &shown_w_, &shown_h_))
    why = "no pixels to fit";
  if (why.empty() && picture_.HasPixels())
    prepared_ = Renderer::PreparePixels(picture_.w, picture_.h, picture_.rgba.data());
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
  if (prepared_.width() == picture_.w && prepared_.height() == picture_.h)
    if (auto tex = r.AdoptTexture(std::move(prepared_))) return tex;
  auto tex = r.CreateTexture(picture_.w, picture_.h, picture_.rgba.data());
  if (!tex) SetError(error, What() + ": no texture for the picture");
  return tex;
}

bool PictureJob::FillTexture(Texture& t) {
  if (!ok() || !picture_.HasPixels() || t.width() != picture_.w || t.height() != picture_.h) return false;
  if (!prepared_.empty() && prepared_.width() == picture_.w && prepared_.height() == picture_.h) {
    TexturePixels px = std::move(prepared_);
    if (t.owner() && t.owner()->AdoptPixels(t, px)) {
      retired_ = std::move(px);
      return true;
    }
    prepared_ = std::move(px);
  }
  return t.Update(picture_.rgba.data(), picture_.w * 4);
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

void ReleasePicture(PictureJobPtr&& job) {
  if (!job) return;
#ifndef VE_DECODE_INLINE
  if (DecodeWorker::Get().Retire(std::move(job))) return;
#endif
  job.reset();
}

void PreparePictureDecoding() {
  PictureJobs::Prepare();
#ifndef VE_DECODE_INLINE
  DecodeWorker::Get().Start();
#endif
}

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
  return PictureFromRequest(std::move(req), PictureFit{}, budget);  // an empty box fits nothing
}

PictureJobPtr PictureFromRequest(HttpRequest&& req, PictureFit fit, PictureBudget budget) {
  PictureJobPtr job = PictureJobFor(req);
  if (job->IsDone()) return job;
  job->picture_.encoded = req.TakeBytes();  // moved, not copied
  job->budget_ = budget;
  job->fit_ = fit;
  return Post(std::move(job));
}

}  // namespace ve
