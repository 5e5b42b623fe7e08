/*
 * Turns short resource names into files below one root folder, loads them as text, clips or
 * pictures, and opens clips ahead of need on a worker thread. Direct loads go through FindIn and
 * keep weak references, so a clip or texture still in use is shared rather than read again. For
 * prefetch, Want queues a path in a slot, the worker opens it and marks the slot Ready, and Take
 * hands the clip over and frees the slot. Every prefetcher shares that one worker, whose mutex
 * guards all the slots.
 */
#include "engine/res/resources.h"

#include <array>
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
#if __has_include("engine/render/renderer.h")
#include "engine/render/renderer.h"
// Without the renderer header, LoadPicture gives nullptr and LoadPixels false, so the engine still
// builds.
#define VE_RES_HAS_RENDER 1
#endif
// The browser's decode pump runs on the page's one thread: clips open there too.
#ifdef __EMSCRIPTEN__
#define VE_CLIPS_INLINE 1
#endif

namespace ve {

namespace {
// List order is priority. The empty last entry lets a text path carry its own extension; clip and
// picture paths must leave it off, as "a.mp3" would look for "a.mp3.mp3".
constexpr const char* kTextExt[] = {".txt", ".json", ".rss", ".xml", ""};
constexpr const char* kClipExt[] = {".mp3", ".wav", ".ogg"};
constexpr const char* kPictureExt[] = {".png", ".jpg", ".jpeg"};

// Only plain relative paths below the root: no "..", no absolute paths.
bool SafePath(std::string_view p) {
  if (p.empty() || p.front() == '/' || p.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  // The bound is <= so that a trailing slash is seen: "a/" has size 2, the second pass starts at 2
  // and finds an empty part, which is refused. "a//b" fails the same way.
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view part = p.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  // File calls stop at a NUL, so the name opened would differ from the name checked.
  return p.find('\0') == std::string_view::npos;
}
}  // namespace

std::optional<std::string> Resources::Find(std::string_view path, Kind kind) const {
  return FindIn(root_, path, kind);
}

// Needs no Resources object, which lets the clip worker call it with a copied root. Root "res" and
// clip path "songs/a" try res/songs/a.mp3, then .wav, then .ogg, and the first regular file wins.
std::optional<std::string> Resources::FindIn(const std::string& root, std::string_view path, Kind kind) {
  if (!SafePath(path)) return std::nullopt;
  auto try_list = [&](auto& list) -> std::optional<std::string> {
    for (const char* ext : list) {
      std::string f = root + "/" + std::string(path) + ext;
      // The error_code overload makes a missing or unreadable path count as no match instead of
      // throwing.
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

// The cache does not keep a clip alive: once its last user lets go, the lock fails and the file is
// opened again. Failures are not cached, so each call for a bad clip searches and warns anew.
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

// Cached like clips. The cache is asked before the renderer is checked, so a texture still in use
// is returned even with no renderer set.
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

bool Resources::LoadPixels(std::string_view path, int& w, int& h, std::vector<uint8_t>& rgba) const {
#ifdef VE_RES_HAS_RENDER
  auto f = Find(path, Kind::Picture);
  return f && ReadPictureFile(*f, w, h, rgba);
#else
  (void)path, (void)w, (void)h, (void)rgba;
  return false;
#endif
}

// Drops only entries whose clip or texture is already gone; anything still held stays shared.
void Resources::UnloadUnused() {
  std::erase_if(clips_, [](auto& kv) { return kv.second.expired(); });
  std::erase_if(pictures_, [](auto& kv) { return kv.second.expired(); });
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

// Runs without the worker's mutex, as it reads from disk. The first frames are decoded here before
// the rest is handed on, so a clip marked Ready can start at once. On failure the reason goes to
// error.
std::shared_ptr<AudioClip> OpenPrimed(const std::string& root, std::string_view path, std::string& error) {
  auto f = Resources::FindIn(root, path, Resources::Kind::Clip);
  if (!f) {
    error = "no such clip";
    return nullptr;
  }
  auto clip = AudioClip::LoadStreamingFile(*f, &error, AudioClip::Decode::OnDemand);
  if (!clip) return nullptr;
  clip->DecodeStep(kPrimeFrames);
  AudioClip::DecodeRestOnWorker(clip);
  return clip;
}
}  // namespace

// Owned jointly by its prefetcher and the worker, and read or changed under the worker's mutex. A
// slot goes Free, Queued, Opening, Ready and back to Free; giving it up may free it from any
// state. Ready with no clip means the open failed.
struct ClipPrefetch::Shelf {
  struct Slot {
    enum State : uint8_t { Free, Queued, Opening, Ready };
    State state = Free;
    uint32_t ticket = 0;  // moves on when the slot is given up: a late result is dropped
    size_t len = 0;
    // Not NUL-terminated when the path fills it, so read it through view().
    char path[kMaxPath] = {};
    std::shared_ptr<AudioClip> clip;
    std::string error;
    std::string_view view() const { return {path, len}; }
  };
  std::string root;
  int count = 0;
  std::array<Slot, kMaxSlots> slots;

  // Call under the mutex. Want looks here before it fills a slot, so a path has at most one.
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

  // Guards the fields below and the slots of every shelf listed.
  std::mutex mu;
  // The worker sleeps on wake; callers waiting for a result sleep on idle.
  std::condition_variable wake, idle;
  std::vector<std::shared_ptr<ClipPrefetch::Shelf>> shelves;
  // Fixed places, so retiring a clip allocates nothing.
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
  // A held worker counts as idle, or waiting on a held queue would never end.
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
      // A hold stops new opens but not the freeing of retired clips.
      wake.wait(lk, [&] { return quit || AnyRetired() || (!hold && AnyQueued()); });
      if (quit) return;
      if (AnyRetired()) {
        // Freed here, not on the frame that let them go.
        std::array<std::shared_ptr<AudioClip>, 16> drop;
        for (size_t i = 0; i < retired.size(); ++i) drop[i] = std::move(retired[i]);
        lk.unlock();
        for (auto& c : drop) c.reset();
        lk.lock();
        continue;
      }
      std::shared_ptr<ClipPrefetch::Shelf> shelf;
      Slot* slot = nullptr;
      // Takes the first queued slot in shelf and index order, which need not be the order of the
      // requests.
      for (const auto& sh : shelves) {
        for (int i = 0; i < sh->count && !slot; ++i)
          if (sh->slots[i].state == Slot::Queued) slot = &sh->slots[i];
        if (slot) {
          // This reference keeps the slot's memory alive if the prefetcher is destroyed while the
          // clip opens.
          shelf = sh;
          break;
        }
      }
      if (!slot) continue;
      slot->state = Slot::Opening;
      const uint32_t ticket = slot->ticket;
      const std::string path(slot->view());
      busy = true;
      lk.unlock();

      std::string error;
      std::shared_ptr<AudioClip> clip = OpenPrimed(shelf->root, path, error);

      lk.lock();
      busy = false;
      // The mutex was free during the open, so the slot may have been given up or queued for
      // another path; the result is then dropped.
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

// A null res leaves the root empty, and each Want then ends at once as missing. The slot count is
// clamped, so 0 gives 1.
ClipPrefetch::ClipPrefetch(Resources* res, int slots) : shelf_(std::make_shared<Shelf>()) {
  shelf_->root = res ? res->root() : std::string();
  shelf_->count = std::clamp(slots, 1, kMaxSlots);
  log_ = res ? res->log() : nullptr;
  ClipWorker& w = ClipWorker::Get();
  // Must come before the lock below: Start takes the same mutex, which is not recursive.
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

// True means the path has a slot, not that the file exists. False means an empty or overlong path,
// or no free slot.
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
      slot = s;
    }
    // Skipped when a slot is being reused for its own path.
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

// Also true for a clip that failed to open; Take then reports it. When asked to wait, this blocks
// until the open ends, the slot is freed or the worker is held, and the state is read again
// afterwards.
bool ClipPrefetch::Ready(std::string_view path) const {
  ClipWorker& w = ClipWorker::Get();
  std::unique_lock lk(w.mu);
  const Slot* s = shelf_->Find(path);
  if (s && w.wait_when_asked)
    w.idle.wait(lk, [&] { return w.hold || s->state == Slot::Free || s->state == Slot::Ready; });
  return s && s->state == Slot::Ready;
}

// Gives nullptr in two cases: not ready yet, where the slot is left alone, and failed, where the
// slot is freed and a warning logged. The log call comes after the mutex is released.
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

// Shares the clip and leaves the slot as it is.
std::shared_ptr<AudioClip> ClipPrefetch::Peek(std::string_view path) const {
  ClipWorker& w = ClipWorker::Get();
  std::lock_guard lk(w.mu);
  const Slot* s = shelf_->Find(path);
  return s && s->state == Slot::Ready ? s->clip : nullptr;
}

void ClipPrefetch::Clear() {
  ClipWorker& w = ClipWorker::Get();
  // Clips that find no retire place stay here and are freed on this thread, after the mutex is
  // released.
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
        // Leaves clip empty, so the reset at the end does nothing for a retired clip.
        r = std::move(clip);
        break;
      }
  }
  w.wake.notify_one();
#endif
  clip.reset();  // every retire place taken: let it go here
}

// Waits for the requests of every prefetcher, not just this one, or returns at once under a hold.
void ClipPrefetch::WaitIdle() {
  ClipWorker& w = ClipWorker::Get();
  std::unique_lock lk(w.mu);
  w.idle.wait(lk, [&] { return w.Idle(); });
}

// Applies to every prefetcher, since the flag sits on the shared worker.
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
  // Ending a hold lets the worker take up queued paths; starting one releases callers blocked in
  // Ready or WaitIdle.
  w.wake.notify_all();
  w.idle.notify_all();
}

}  // namespace ve
