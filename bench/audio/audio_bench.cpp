// Mixing cost in the callback path (16 sources, resampled), and the cost of
// starting a streamed 20 s MP3 on the frame that asks for it.
#include <benchmark/benchmark.h>

#include "../common/alloc_counter.h"
#include "engine/audio/audio.h"
#include "engine/audio/mixer.h"
#include "engine/core/engine.h"
#include "fixtures.h"

namespace {

using namespace ve;

// 16 voices of mixed rates and layouts, all resampled but the 48 kHz ones.
void BM_Mix16SourcesOneSecond(benchmark::State& state) {
  std::vector<std::shared_ptr<AudioClip>> clips;
  const int rates[] = {44100, 48000, 22050, 32000};
  for (int i = 0; i < 16; ++i)
    clips.push_back(AudioClip::FromPcm(fixtures::Sine(20.0, rates[i % 4], 1 + i % 2, 200 + 30 * i, 0.05f), 1 + i % 2,
                                       rates[i % 4]));
  Mixer mixer;
  for (int i = 0; i < 16; ++i) {
    MixCommand c;
    c.type = MixCommand::Type::Start;
    c.voice = static_cast<uint16_t>(i);
    c.serial = 1;
    c.clip = clips[i].get();
    c.pitch = i == 3 ? -1.0f : 1.0f;  // one plays backward
    c.pos = i == 3 ? clips[i]->frames() - 1 : 0;
    c.loop = true;
    mixer.Push(c);
  }
  std::vector<float> out(Mixer::kBlockFrames * kMixChannels);
  constexpr int kBlocks = kMixRate / Mixer::kBlockFrames;  // ~1 s of output
  mixer.Render(out.data(), Mixer::kBlockFrames);
  long long allocs = 0;
  for (auto _ : state) {
    const long long before = bench::Allocations();
    for (int b = 0; b < kBlocks; ++b) mixer.Render(out.data(), Mixer::kBlockFrames);
    allocs += bench::Allocations() - before;
    benchmark::DoNotOptimize(out.data());
  }
  const double seconds_of_audio = static_cast<double>(kBlocks) * Mixer::kBlockFrames / kMixRate;
  state.counters["audio_s_per_iter"] = seconds_of_audio;
  // Percent of one core: mixing time over the audio time it produced.
  state.counters["core_pct"] = benchmark::Counter(seconds_of_audio * state.iterations() / 100,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_in_callback"] = benchmark::Counter(static_cast<double>(allocs));
}
BENCHMARK(BM_Mix16SourcesOneSecond)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& SongMp3() {
  static const std::vector<uint8_t> mp3 = fixtures::Mp3(fixtures::Sine(20.0, 44100, 2, 440, 0.5f), 2, 44100);
  return mp3;
}

// What the frame pays to start a new song: scan, allocate, queue, play.
void BM_StartStreamedSong20s(benchmark::State& state) {
  Engine e;
  e.log().SetQuiet(true);
  Audio audio;
  audio.Attach(e);
  auto& src = e.CreateObject("s").AddComponent<AudioSource>();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<uint8_t> bytes = SongMp3();
    state.ResumeTiming();
    auto clip = AudioClip::LoadStreaming(std::move(bytes), "song");
    src.SetClip(clip);
    src.Play();
    state.PauseTiming();
    clip->WaitDecoded();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartStreamedSong20s)->Unit(benchmark::kMicrosecond);

// The worker's side: decoding a whole 20 s song.
void BM_DecodeWholeSong20s(benchmark::State& state) {
  const auto& mp3 = SongMp3();
  for (auto _ : state) benchmark::DoNotOptimize(AudioClip::LoadBytes(mp3, "song"));
}
BENCHMARK(BM_DecodeWholeSong20s)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
