// Song checks and MP3 decoding of any bytes: a verdict, never a crash.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "games/beat/song_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  std::string why;
  (void)vellora::Mp3AudioStart(bytes);
  (void)vellora::IsPlayableMp3(bytes, &why);
  (void)vellora::IsWholeMp3(bytes, &why);
  // The whole decode, as the game does once a song is picked.
  auto clip = ve::AudioClip::LoadStreaming(std::vector<uint8_t>(bytes.begin(), bytes.end()), "fuzz", &why,
                                           ve::AudioClip::Decode::OnDemand);
  if (clip)
    while (clip->DecodeStep(4096)) {}
  return 0;
}
