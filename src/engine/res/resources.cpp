/*
 * Resolves relative resource names to files below a root and loads them as text, audio clips,
 * textures or raw pixels, with caches so that repeated requests share one result. With picture
 * workers on, a picture's file is read and its size taken at once, a pending texture is returned,
 * and a thread decodes the pixels; TakeDecodedPictures must then be called regularly to hand them
 * to the texture. Clips can be opened ahead through ClipPrefetch: Want queues a path in a slot,
 * one shared thread opens and primes it, and Ready, Peek and Take read the slot. Slots are shared
 * under the clip worker's mutex, while the caches and the pending list have no lock here and
 * belong to the calling thread.
 */
#include "engine/res/resources.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/core/log.h"
#ifdef VE_RES_PICTURE_WORKERS
#include <deque>
#endif
#if __has_include("engine/render/renderer.h")
#include "engine/platform/services.h"  // Picture
#include "engine/render/renderer.h"
#define VE_RES_HAS_RENDER 1
#endif
// The browser's decode pump runs on the page's one thread: clips open there too.
#ifdef __EMSCRIPTEN__
#define VE_CLIPS_INLINE 1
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
  // The bound is <= so that a trailing slash is caught: for "a/" the second pass starts at 2, the
  // size, and finds an empty part. With < that name would pass.
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view part = p.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  // A NUL would end the name early once it is handed on as a C string, so the file opened would
  // differ from the name checked.
  return p.find('\0') == std::string_view::npos;
}
}  // namespace

std::optional<std::string> Resources::Find(std::string_view path, Kind kind) const {
  return FindIn(root_, path, kind);
}

std::optional<std::string> Resources::FindIn(const std::string& root, std::string_view path, Kind kind) {
  if (!SafePath(path)) return std::nullopt;
  auto try_list = [&](auto& list) -> std::optional<std::string> {
    for (const char* ext : list) {
      std::string f = root + "/" + std::string(path) + ext;
      // With an error_code a missing folder or an unreadable entry counts as "not there" instead
      // of throwing.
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

// The cache holds clips weakly: callers share one clip while somebody holds it, and an expired
// entry is loaded again and overwritten. Failures are not remembered, so each later call goes to
// the disk again; a missing file gives nullptr without a log line, an unplayable one is logged.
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

namespace {
// Four bytes a pixel, widened before multiplying: 1280 x 720 counts as 3686400 bytes.
size_t PictureBytes(const Texture& t) { return static_cast<size_t>(t.width()) * t.height() * 4; }
}  // namespace

#ifdef VE_RES_PICTURE_WORKERS
// A packaged picture on its way: the file's bytes go to a worker, the
// pixels come back for the game thread to give to the texture.
struct Resources::PendingPicture {
  // Weak, so a texture its users have dropped is not kept alive by its decode; the pixels are then
  // thrown away on arrival.
  std::weak_ptr<Texture> tex;
  std::string key;  // the resource path
  std::vector<uint8_t> bytes;
  Picture pic;
  TexturePixels prepared;  // pic's pixels in the back end's own form, when it has one
  std::string error, what;
  // A made picture: from the source's pixels (kept ones, or `bytes` decoded).
  PictureMaker make;
  Picture source;
  // Set last by the worker. Until it reads true the game thread must leave pic, prepared and error
  // alone.
  std::atomic<bool> done{false};
  std::atomic<bool> shown{false};  // a frame drew its texture: decoded before the others
};

namespace {
// Packaged files are the game's own, but a broken one must not take the memory.
constexpr uintmax_t kMaxPictureFile = uintmax_t{64} << 20;
constexpr PictureBudget kPackaged{.packaged = true};

// A few threads decode pictures side by side (a scene asks for several at
// once); they also free what the game thread lets go, off the frame.
class PictureWorkers {
 public:
  static PictureWorkers& Get() {
    static PictureWorkers w;
    return w;
  }
  void Decode(std::shared_ptr<Resources::PendingPicture> job) {
    Start();
    {
      std::lock_guard lk(mu_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }
  // A hold stops new decodes from starting; one already running finishes, and retired jobs are
  // still freed.
  void Hold(bool hold) {
    {
      std::lock_guard lk(mu_);
      hold_ = hold;
    }
    wake_.notify_all();
  }
  void Free(std::shared_ptr<Resources::PendingPicture>&& job) {
    {
      std::lock_guard lk(mu_);
      // With no thread running nobody would empty the list, so the job is let go here.
      if (threads_.empty()) return job.reset();
      retired_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  // Jobs still queued are left undecoded, but a decode in progress is waited for by the join.
  ~PictureWorkers() {
    {
      std::lock_guard lk(mu_);
      quit_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void Start() {
    std::lock_guard lk(mu_);
    if (!threads_.empty()) return;
    // One per spare core, a few at most: a scene has a handful of big pictures.
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    // One core is left for the game: 4 cores give 3 threads, 16 give 4, and an unknown count
    // (reported as 0, raised to 2) gives 1.
    const unsigned n = std::clamp(cores - 1, 1u, 4u);
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { Run(); });
  }
  void Run() {
    std::unique_lock lk(mu_);
    for (;;) {
      wake_.wait(lk, [&] { return quit_ || (!hold_ && !jobs_.empty()) || !retired_.empty(); });
      if (quit_) return;
      // Frees come before decodes, so memory is given back before more is taken. The lock is open
      // during the free, so the game thread can go on queueing meanwhile.
      if (!retired_.empty()) {
        auto drop = std::move(retired_.front());
        retired_.pop_front();
        lk.unlock();
        drop.reset();
        lk.lock();
        continue;
      }
      if (hold_ || jobs_.empty()) continue;
      // Pictures a frame already waits for first, in order; then the rest.
      auto pick = std::find_if(jobs_.begin(), jobs_.end(),
                               [](const auto& j) { return j->shown.load(std::memory_order_relaxed); });
      if (pick == jobs_.end()) pick = jobs_.begin();
      auto job = std::move(*pick);
      jobs_.erase(pick);
      lk.unlock();
      // The maker runs on this thread, without the lock, and is told by a null source that neither
      // kept pixels nor a decodable file was found. Clearing it afterwards also frees whatever it
      // captured here rather than on the game thread.
      if (job->make) {
        const bool have = job->source.HasPixels() ||
                          (!job->bytes.empty() && DecodePicture(job->bytes, job->source, &job->error, kPackaged));
        job->make(have ? &job->source : nullptr, job->pic);
        job->source = {};
        job->make = nullptr;
      } else if (!DecodePicture(job->bytes, job->pic, &job->error, kPackaged)) {
        // A failed decode may leave a partial picture; emptied, it fails the HasPixels test in
        // TakeDecodedPictures and is logged there.
        job->pic = {};
      }
      if (job->pic.HasPixels()) job->prepared = Renderer::PreparePixels(job->pic.w, job->pic.h, job->pic.rgba.data());
      // Swapping with an empty vector gives the storage back, where clear() would keep its
      // capacity.
      std::vector<uint8_t>().swap(job->bytes);
      // The release store publishes what was written above to the thread that reads done with
      // acquire, so no field may be written after it.
      job->done.store(true, std::memory_order_release);
      job.reset();
      lk.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Resources::PendingPicture>> jobs_, retired_;
  std::vector<std::thread> threads_;
  bool quit_ = false;
  bool hold_ = false;
};
}  // namespace

void Resources::HoldPictureWorkers(bool hold) { PictureWorkers::Get().Hold(hold); }

// Reads the file on the calling thread but takes only its size from the bytes, so the texture has
// its final dimensions at once. Any nullptr from here makes LoadPicture fall back to the
// renderer's own load.
std::shared_ptr<Texture> Resources::LoadPictureOnWorkers(const std::string& key, const std::string& file) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size == 0 || size > kMaxPictureFile) return nullptr;
  auto job = std::make_shared<PendingPicture>();
  job->bytes.resize(static_cast<size_t>(size));
  std::ifstream in(file, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(job->bytes.data()), static_cast<std::streamsize>(size))) return nullptr;
  int w = 0, h = 0;
  if (!ReadPictureSize(job->bytes, &w, &h)) return nullptr;
  auto tex = renderer_->CreatePendingTexture(w, h);
  if (!tex) return nullptr;
  job->tex = tex;
  job->what = file;
  job->key = key;
  // The list takes its own reference first; the next line moves job away.
  pending_.push_back(job);
  PictureWorkers::Get().Decode(std::move(job));
  return tex;
}
#endif

// On workers the texture comes back before make has run, so a wrong size or an empty result shows
// up later as a warning in TakeDecodedPictures. Without workers make runs during the call and the
// same failures give nullptr.
std::shared_ptr<Texture> Resources::MakePicture(std::string_view source, int w, int h, PictureMaker make) {
#ifdef VE_RES_HAS_RENDER
  if (!renderer_ || w <= 0 || h <= 0 || !make) return nullptr;
#ifdef VE_RES_PICTURE_WORKERS
  if (on_workers_) {
    auto job = std::make_shared<PendingPicture>();
    const std::string key(source);
    if (auto it = pixels_.find(key); it != pixels_.end()) {
      it->second.used = ++pixel_clock_;
      job->source.w = it->second.w;
      job->source.h = it->second.h;
      // Copied, because the cache entry may be evicted while the worker still reads these pixels.
      job->source.rgba = it->second.rgba;
    } else if (auto f = Find(source, Kind::Picture)) {
      std::error_code ec;
      const uintmax_t size = std::filesystem::file_size(*f, ec);
      std::ifstream in(*f, std::ios::binary);
      if (!ec && size > 0 && size <= kMaxPictureFile) {
        job->bytes.resize(static_cast<size_t>(size));
        // A short read leaves no bytes, which the worker passes to make as a missing source.
        if (!in.read(reinterpret_cast<char*>(job->bytes.data()), static_cast<std::streamsize>(size))) job->bytes.clear();
      }
    }
    auto tex = renderer_->CreatePendingTexture(w, h);
    if (!tex) return nullptr;
    job->tex = tex;
    // The job's key stays empty on purpose of the cache: KeepPixels ignores an empty key, so a
    // made picture is never stored as if it were its source.
    job->what = "made from " + key;
    job->make = std::move(make);
    pending_.push_back(job);
    PictureWorkers::Get().Decode(std::move(job));
    return tex;
  }
#endif
  Picture src, out;
  const bool have = LoadPixels(source, src.w, src.h, src.rgba);
  make(have ? &src : nullptr, out);
  if (!out.HasPixels() || out.w != w || out.h != h) return nullptr;
  return renderer_->CreateTexture(w, h, out.rgba.data());
#else
  (void)source, (void)w, (void)h, (void)make;
  return nullptr;
#endif
}

#ifndef VE_RES_PICTURE_WORKERS
struct Resources::PendingPicture {};
void Resources::HoldPictureWorkers(bool) {}
std::shared_ptr<Texture> Resources::LoadPictureOnWorkers(const std::string&, const std::string&) { return nullptr; }
#endif

void Resources::SetDecodeOnWorkers(bool on) {
#ifdef VE_RES_PICTURE_WORKERS
  on_workers_ = on;
#else
  (void)on;
#endif
}

// Hands finished pictures to their textures and uses up one of hold_frames_ on each call. Jobs
// whose texture has gone are simply dropped.
void Resources::TakeDecodedPictures() {
  if (hold_frames_ > 0) --hold_frames_;
#ifdef VE_RES_PICTURE_WORKERS
  // Prepared pixels are taken as they are. Others, about two screens of
  // pixels a frame: each is converted in bands on the raster workers, a
  // millisecond or so.
  constexpr int64_t kPixelsPerFrame = int64_t{2} * 720 * 1280;
  // Tested before each picture, so one larger than the whole budget still gets through. With 1280
  // x 720 pictures that need converting, two bring it to 1843200, the limit, and a third waits for
  // the next call; adopted ones cost nothing.
  int64_t given = 0;
  for (size_t i = 0; i < pending_.size() && given < kPixelsPerFrame;) {
    auto& job = pending_[i];
    if (!job->done.load(std::memory_order_acquire)) {
      // A picture already drawn without its pixels is marked, which moves it ahead of the unmarked
      // jobs in the workers' queue.
      if (!job->shown.load(std::memory_order_relaxed))
        if (auto tex = job->tex.lock(); tex && tex->drawnWithoutPixels()) job->shown.store(true, std::memory_order_relaxed);
      ++i;
      continue;
    }
    if (auto tex = job->tex.lock()) {
      // The texture was sized before the decode, from the file's header or the caller's numbers,
      // so the result has to match it exactly.
      if (job->pic.HasPixels() && job->pic.w == tex->width() && job->pic.h == tex->height()) {
        if (!renderer_->AdoptPixels(*tex, job->prepared)) {
          renderer_->GivePixels(*tex, job->pic.rgba.data());
          given += int64_t{job->pic.w} * job->pic.h;
        }
        // Must follow GivePixels, which is passed a pointer into this same vector.
        KeepPixels(job->key, job->pic.w, job->pic.h, std::move(job->pic.rgba));
      } else if (log_) {
        log_->Warn("picture '" + job->what + "' could not be decoded: " + job->error);
      }
    }
    auto done = std::move(job);
    // The next job slides into place i, so i is not advanced here.
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    PictureWorkers::Get().Free(std::move(done));  // megabytes freed off the frame
  }
#endif
}

// True while a drawn texture still lacks its pixels, but only as long as hold_frames_ lasts, which
// limits how long a slow decode can hold the frame.
bool Resources::HoldPresenting() const {
  if (hold_frames_ <= 0) return false;
#ifdef VE_RES_PICTURE_WORKERS
  for (const auto& job : pending_)
    if (auto tex = job->tex.lock(); tex && tex->drawnWithoutPixels()) return true;
#endif
  return false;
}

// Unlike HoldPresenting this ignores hold_frames_, and it counts a picture as ready once decoded,
// even if its texture has not been given the pixels yet. With nothing pending it is true.
bool Resources::ShownPicturesDecoded() const {
#ifdef VE_RES_PICTURE_WORKERS
  for (const auto& job : pending_)
    if (!job->done.load(std::memory_order_acquire))
      if (auto tex = job->tex.lock(); tex && tex->drawnWithoutPixels()) return false;
#endif
  return true;
}

std::shared_ptr<Texture> Resources::LoadPicture(std::string_view path) {
#ifdef VE_RES_HAS_RENDER
  std::string key(path);
  if (auto it = pictures_.find(key); it != pictures_.end())
    if (auto t = it->second.weak.lock()) {
      it->second.used = ++use_clock_;
      return t;
    }
  auto f = Find(path, Kind::Picture);
  if (!f || !renderer_) return nullptr;
  TexturePtr tex = on_workers_ ? LoadPictureOnWorkers(key, *f) : nullptr;
  if (!tex) tex = renderer_->LoadTexture(*f);
  if (!tex) {
    if (log_) log_->Warn("resource '" + key + "' is not a picture");
    return nullptr;
  }
  // The entry holds the texture both weakly and strongly: the strong one keeps it loaded between
  // uses until UnloadUnused drops it, the weak one still finds it while others hold it.
  pictures_[key] = PictureEntry{tex, tex, PictureBytes(*tex), ++use_clock_};
  return tex;
#else
  (void)path;
  return nullptr;
#endif
}

// Counts the textures the cache holds strongly, including those in use elsewhere.
size_t Resources::keptPictureBytes() const {
  size_t n = 0;
  for (const auto& [key, e] : pictures_)
    if (e.kept) n += e.bytes;
  return n;
}

bool Resources::LoadPixels(std::string_view path, int& w, int& h, std::vector<uint8_t>& rgba) const {
#ifdef VE_RES_HAS_RENDER
  const std::string key(path);
  if (auto it = pixels_.find(key); it != pixels_.end()) {
    it->second.used = ++pixel_clock_;
    w = it->second.w;
    h = it->second.h;
    rgba = it->second.rgba;
    return true;
  }
  auto f = Find(path, Kind::Picture);
  if (!f || !ReadPictureFile(*f, w, h, rgba)) return false;
  // KeepPixels takes its vector over, so it gets a copy and the caller keeps rgba.
  KeepPixels(key, w, h, std::vector<uint8_t>(rgba));
  return true;
#else
  (void)path, (void)w, (void)h, (void)rgba;
  return false;
#endif
}

// Pictures over the side limit are not kept, and a key already present keeps its first pixels.
void Resources::KeepPixels(const std::string& key, int w, int h, std::vector<uint8_t>&& rgba) const {
  if (key.empty() || w <= 0 || h <= 0 || w > kKeptPixelSide || h > kKeptPixelSide) return;
  if (rgba.size() != static_cast<size_t>(w) * h * 4 || pixels_.count(key)) return;
  const size_t bytes = rgba.size();
  // Least recently used out until the new one fits.
  while (pixel_bytes_ + bytes > kKeptPixelBytes && !pixels_.empty()) {
    // A plain scan for the smallest use number; it is repeated for each entry that has to go.
    auto oldest = pixels_.begin();
    for (auto it = pixels_.begin(); it != pixels_.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    // Has to come before the erase, as the size is read from the entry itself.
    pixel_bytes_ -= oldest->second.rgba.size();
    pixels_.erase(oldest);
  }
  pixel_bytes_ += bytes;
  pixels_[key] = PixelEntry{w, h, std::move(rgba), ++pixel_clock_};
}

void Resources::UnloadUnused() {
  std::erase_if(clips_, [](auto& kv) { return kv.second.expired(); });
  // Pictures only the cache holds stay while they fit the budget, the most
  // recently asked for first; the rest go now.
  std::vector<std::pair<uint64_t, PictureEntry*>> idle;
  // A use count of 1 means the cache is the only owner. The pointers collected stay valid because
  // nothing is erased from pictures_ until the budget has been applied.
  for (auto& [key, e] : pictures_)
    if (e.kept && e.kept.use_count() == 1) idle.push_back({e.used, &e});
  std::sort(idle.begin(), idle.end(), [](auto& a, auto& b) { return a.first > b.first; });
  size_t kept = 0;
  for (auto& [used, e] : idle) {
    // One that does not fit is skipped, not the end of the walk: with a budget of 10 and sizes 6,
    // 5, 4 the 6 and the 4 stay.
    if (kept + e->bytes <= kept_budget_) kept += e->bytes;
    else e->kept.reset();
  }
  // Runs after the resets above, which is what makes the weak references of the dropped pictures
  // expire.
  std::erase_if(pictures_, [](auto& kv) { return kv.second.weak.expired(); });
#ifdef VE_RES_HAS_RENDER
  // Pictures loaded by file path elsewhere (sprites) go the same way.
  if (renderer_) renderer_->textures().Prune();
#endif
}

// ------------------------------------------------------- clip prefetch ----

namespace {
// About a sixth of a second at 48 kHz: what a clip needs decoded to start
// at once; the decode worker stays ahead of the mixer from there.
constexpr int64_t kPrimeFrames = 8192;

// Does the slow part of opening, so callers must not hold the worker's mutex. It needs only the
// root string, not the Resources object, which may be gone by the time a queued clip is opened.
std::shared_ptr<AudioClip> OpenPrimed(const std::string& root, std::string_view path, std::string& error) {
  auto f = Resources::FindIn(root, path, Resources::Kind::Clip);
  if (!f) {
    error = "no such clip";
    return nullptr;
  }
  auto clip = AudioClip::LoadStreamingFile(*f, &error, AudioClip::Decode::OnDemand);
  if (!clip) return nullptr;
  // The opening frames are decoded before the clip is handed over, so it can start without waiting
  // for the decode worker.
  clip->DecodeStep(kPrimeFrames);
  AudioClip::DecodeRestOnWorker(clip);
  return clip;
}
}  // namespace

// The slots of one prefetcher, shared between it and the worker so that they outlive a prefetcher
// destroyed during an open. Slot contents are guarded by ClipWorker's mu.
struct ClipPrefetch::Shelf {
  struct Slot {
    // A slot goes Free, Queued, Opening, Ready, and back to Free by Take, Clear or the destructor.
    // Ready with no clip means the open failed, with the reason in error.
    enum State : uint8_t { Free, Queued, Opening, Ready };
    State state = Free;
    uint32_t ticket = 0;  // moves on when the slot is given up: a late result is dropped
    size_t len = 0;
    // Not NUL-terminated when a path fills it; len gives the end.
    char path[kMaxPath] = {};
    std::shared_ptr<AudioClip> clip;
    std::string error;
    std::string_view view() const { return {path, len}; }
  };
  std::string root;
  int count = 0;
  std::array<Slot, kMaxSlots> slots;

  // Call under the worker's mu. Free slots are skipped because their old path text is still in
  // them.
  Slot* Find(std::string_view p) {
    for (int i = 0; i < count; ++i)
      if (slots[i].state != Slot::Free && slots[i].view() == p) return &slots[i];
    return nullptr;
  }
};

namespace {
using Slot = ClipPrefetch::Shelf::Slot;

// One thread opens the clips of every prefetcher, one at a time: opening is
// disk and scan bound, and a quiz needs one clip per question.
class ClipWorker {
 public:
  static ClipWorker& Get() {
    static ClipWorker w;
    return w;
  }

  std::mutex mu;
  std::condition_variable wake, idle;
  std::vector<std::shared_ptr<ClipPrefetch::Shelf>> shelves;
  std::array<std::shared_ptr<AudioClip>, 16> retired;
  bool busy = false, hold = false, quit = false;
  bool wait_when_asked = false;

  // Under mu.
  bool AnyQueued() const {
    for (const auto& sh : shelves)
      for (int i = 0; i < sh->count; ++i)
        if (sh->slots[i].state == Slot::Queued) return true;
    return false;
  }
  bool AnyRetired() const {
    for (const auto& c : retired)
      if (c) return true;
    return false;
  }
  // A held worker counts as idle even with clips queued, or WaitIdle would block until the hold is
  // lifted.
  bool Idle() const { return hold || (!busy && !AnyQueued()); }

  void Start() {
#ifndef VE_CLIPS_INLINE
    std::lock_guard lk(mu);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
#endif
  }

 private:
  // The decode worker it hands clips to outlives it.
  ClipWorker() { audio_detail::StartDecodeWorker(); }
  ~ClipWorker() {
    {
      std::lock_guard lk(mu);
      quit = true;
    }
    wake.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Run() {
    std::unique_lock lk(mu);
    for (;;) {
      wake.wait(lk, [&] { return quit || AnyRetired() || (!hold && AnyQueued()); });
      if (quit) return;
      if (AnyRetired()) {
        // Freed here, not on the frame that let them go.
        std::array<std::shared_ptr<AudioClip>, 16> drop;
        // Moving out leaves the places null, so they can take new clips as soon as the lock opens.
        for (size_t i = 0; i < retired.size(); ++i) drop[i] = std::move(retired[i]);
        lk.unlock();
        for (auto& c : drop) c.reset();
        lk.lock();
        continue;
      }
      std::shared_ptr<ClipPrefetch::Shelf> shelf;
      Slot* slot = nullptr;
      for (const auto& sh : shelves) {
        for (int i = 0; i < sh->count && !slot; ++i)
          if (sh->slots[i].state == Slot::Queued) slot = &sh->slots[i];
        if (slot) {
          // This reference keeps slot valid while the lock is open, even if the prefetcher is
          // destroyed.
          shelf = sh;
          break;
        }
      }
      if (!slot) continue;
      slot->state = Slot::Opening;
      const uint32_t ticket = slot->ticket;
      // Copied, since the slot may be given up and filled with another path during the open.
      const std::string path(slot->view());
      busy = true;
      lk.unlock();

      std::string error;
      std::shared_ptr<AudioClip> clip = OpenPrimed(shelf->root, path, error);

      lk.lock();
      busy = false;
      // Accepts the result only if the slot still waits for it. If Clear ran during an open with
      // ticket 5, the slot is now at 6, and even a new Want for the same path is opened afresh.
      if (slot->state == Slot::Opening && slot->ticket == ticket) {
        slot->clip = std::move(clip);
        slot->error = std::move(error);
        slot->state = Slot::Ready;
      }
      idle.notify_all();
      // A clip nobody wants any more, and a shelf whose game has gone, go here.
      lk.unlock();
      clip.reset();
      shelf.reset();
      lk.lock();
    }
  }

  std::thread thread_;
};
}  // namespace

// A null res leaves the root empty, and Want then reports paths as known missing. The slot count
// is brought into range, so 0 gives one slot.
ClipPrefetch::ClipPrefetch(Resources* res, int slots) : shelf_(std::make_shared<Shelf>()) {
  shelf_->root = res ? res->root() : std::string();
  shelf_->count = std::clamp(slots, 1, kMaxSlots);
  log_ = res ? res->log() : nullptr;
  ClipWorker& w = ClipWorker::Get();
  w.Start();
  std::lock_guard lk(w.mu);
  w.shelves.push_back(shelf_);
}

ClipPrefetch::~ClipPrefetch() {
  ClipWorker& w = ClipWorker::Get();
  // Declared outside the locked block, so the clips are freed after the mutex is released.
  std::array<std::shared_ptr<AudioClip>, kMaxSlots> drop;
  {
    std::lock_guard lk(w.mu);
    for (int i = 0; i < shelf_->count; ++i) {
      Slot& s = shelf_->slots[i];
      drop[i] = std::move(s.clip);
      s.state = Slot::Free;
      ++s.ticket;
    }
    std::erase(w.shelves, shelf_);
  }
  w.idle.notify_all();
}

// True means the path has a slot, not that the clip exists. A full shelf gives false and evicts
// nothing.
bool ClipPrefetch::Want(std::string_view path) {
  if (path.empty() || path.size() > kMaxPath) return false;
  ClipWorker& w = ClipWorker::Get();
  Slot* slot = nullptr;
  {
    std::lock_guard lk(w.mu);
    if (Slot* s = shelf_->Find(path)) {
      // Found missing before is looked for again: the file may have come
      // since (the browser's songs package can land after a scene opens).
      if (s->state != Slot::Ready || s->clip || shelf_->root.empty()) return true;
      // The failed slot is queued again in place, so one path never takes two slots.
      slot = s;
    }
    for (int i = 0; i < shelf_->count && !slot; ++i)
      if (shelf_->slots[i].state == Slot::Free) slot = &shelf_->slots[i];
    if (!slot) return false;
    std::memcpy(slot->path, path.data(), path.size());
    slot->len = path.size();
    slot->clip.reset();
    slot->error.clear();
    // No packaged resources at all: known missing at once.
    slot->state = shelf_->root.empty() ? Slot::Ready : Slot::Queued;
    if (slot->state == Slot::Ready) return true;
  }
#ifdef VE_CLIPS_INLINE
  // No thread to hand it to: opened now, as a load would.
  std::string error;
  auto clip = OpenPrimed(shelf_->root, path, error);
  std::lock_guard lk(w.mu);
  slot->clip = std::move(clip);
  slot->error = std::move(error);
  slot->state = Slot::Ready;
#else
  w.wake.notify_one();
#endif
  return true;
}

bool ClipPrefetch::Wanted(std::string_view path) const {
  ClipWorker& w = ClipWorker::Get();
  std::lock_guard lk(w.mu);
  return shelf_->Find(path) != nullptr;
}

bool ClipPrefetch::Ready(std::string_view path) const {
  ClipWorker& w = ClipWorker::Get();
  std::unique_lock lk(w.mu);
  const Slot* s = shelf_->Find(path);
  // In this mode the question blocks until the slot is settled; a hold ends the wait too, since
  // the clip would not be opened under it.
  if (s && w.wait_when_asked)
    w.idle.wait(lk, [&] { return w.hold || s->state == Slot::Free || s->state == Slot::Ready; });
  return s && s->state == Slot::Ready;
}

// Empties the slot, so a second Take gives nullptr until the path is wanted again. A path not
// ready yet also gives nullptr, silently and with its slot untouched; a failed one is logged and
// its slot freed.
std::shared_ptr<AudioClip> ClipPrefetch::Take(std::string_view path) {
  ClipWorker& w = ClipWorker::Get();
  std::shared_ptr<AudioClip> clip;
  std::string error;
  {
    std::lock_guard lk(w.mu);
    Slot* s = shelf_->Find(path);
    if (!s || s->state != Slot::Ready) return nullptr;
    clip = std::move(s->clip);
    if (!clip) error = s->error;  // only a failure costs a copy
    s->state = Slot::Free;
    ++s->ticket;
  }
  if (!clip && log_) log_->Warn("resource '" + std::string(path) + "' is not a playable clip: " + error);
  return clip;
}

// Shares the clip and leaves the slot filled, so a later Take still finds it.
std::shared_ptr<AudioClip> ClipPrefetch::Peek(std::string_view path) const {
  ClipWorker& w = ClipWorker::Get();
  std::lock_guard lk(w.mu);
  const Slot* s = shelf_->Find(path);
  return s && s->state == Slot::Ready ? s->clip : nullptr;
}

// An open in progress is not stopped; the raised ticket makes the worker discard its result. Clips
// that find no retire place are freed by this thread when drop goes out of scope, after the lock.
void ClipPrefetch::Clear() {
  ClipWorker& w = ClipWorker::Get();
  std::array<std::shared_ptr<AudioClip>, kMaxSlots> drop;
  {
    std::lock_guard lk(w.mu);
    for (int i = 0; i < shelf_->count; ++i) {
      Slot& s = shelf_->slots[i];
      if (s.state == Slot::Free) continue;
      drop[i] = std::move(s.clip);
      s.state = Slot::Free;
      ++s.ticket;
    }
    // Opened clips go to the worker to be freed.
    for (auto& c : drop)
      for (auto& r : w.retired)
        if (c && !r) r = std::move(c);
  }
  w.wake.notify_one();
  w.idle.notify_all();
}

void ClipPrefetch::Release(std::shared_ptr<AudioClip>&& clip) {
  if (!clip) return;
  ClipWorker& w = ClipWorker::Get();
#ifndef VE_CLIPS_INLINE
  {
    std::lock_guard lk(w.mu);
    for (auto& r : w.retired)
      if (!r) {
        r = std::move(clip);
        break;
      }
  }
  w.wake.notify_one();
#endif
  clip.reset();  // every retire place taken: let it go here
}

void ClipPrefetch::WaitIdle() {
  ClipWorker& w = ClipWorker::Get();
  std::unique_lock lk(w.mu);
  w.idle.wait(lk, [&] { return w.Idle(); });
}

// The setting lives in the shared worker, so it applies to all prefetchers.
void ClipPrefetch::WaitWhenAsked(bool wait) {
  ClipWorker& w = ClipWorker::Get();
  std::lock_guard lk(w.mu);
  w.wait_when_asked = wait;
}

void ClipPrefetch::HoldWorker(bool hold) {
  ClipWorker& w = ClipWorker::Get();
  {
    std::lock_guard lk(w.mu);
    w.hold = hold;
  }
  w.wake.notify_all();
  // Waiters in WaitIdle and Ready test hold, so they have to look again when it changes.
  w.idle.notify_all();
}

}  // namespace ve
