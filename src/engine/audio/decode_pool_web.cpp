// The decode worker in the browser: turns from the frame loop.
#include <emscripten/emscripten.h>

#include <deque>
#include <memory>

#include "engine/audio/audio_clip.h"
#include "engine/audio/decode_pool.h"

namespace ve {

// The browser build has one thread: streaming clips are decoded in small
// turns from the frame loop (audio_detail::PumpDecodes), within a time
// budget, so a frame never waits for a whole song.
class DecodePool {
 public:
  static DecodePool& Get() {
    static DecodePool pool;
    return pool;
  }
  // One thread: the waiter decodes.
  static void WaitDone(const AudioClip& c) {
    while (!c.done_.load(std::memory_order_acquire)) Get().Pump(1000);
  }
  void Submit(std::weak_ptr<AudioClip> clip) { jobs_.push_back(std::move(clip)); }
  void Hold(bool) {}  // the page pumps it between frames anyway
  void Wake() {}      // and looks at every clip each time
  void Pump(double budget_ms) {
    constexpr int64_t kTurnFrames = 2048;
    const double end = emscripten_get_now() + budget_ms;
    // Turns until the time is up or a whole pass found nothing to do (clips
    // held compressed wait for their voices to move on).
    bool worked = true;
    while (worked && !jobs_.empty() && emscripten_get_now() < end) {
      worked = false;
      for (size_t n = jobs_.size(); n > 0 && emscripten_get_now() < end; --n) {
        std::weak_ptr<AudioClip> job = std::move(jobs_.front());
        jobs_.pop_front();
        auto clip = job.lock();
        if (!clip) continue;
        const AudioClip::Step st = clip->Work(kTurnFrames);
        if (st == AudioClip::Step::More) worked = true;
        if (st != AudioClip::Step::Done) jobs_.push_back(std::move(job));
      }
    }
  }

 private:
  std::deque<std::weak_ptr<AudioClip>> jobs_;
};

namespace decode_pool {
void Start() { DecodePool::Get(); }
void Submit(std::weak_ptr<AudioClip> clip) { DecodePool::Get().Submit(std::move(clip)); }
void Hold(bool hold) { DecodePool::Get().Hold(hold); }
void Wake() { DecodePool::Get().Wake(); }
void WaitDone(const AudioClip& clip) { DecodePool::WaitDone(clip); }
}  // namespace decode_pool

void audio_detail::PumpDecodes(double budget_ms) { DecodePool::Get().Pump(budget_ms); }

}  // namespace ve
