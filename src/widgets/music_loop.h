// A scene's music: one looping clip on the music bus that plays while the
// scene wants it (a round under way, the hub's main screen), dips under the
// scene's effects, and stops (or pauses) when it is not wanted. A missing
// clip leaves the scene silent and nothing else changes.
//
//   AddMusicLoop(e, "Music/razi", [&ctrl] { return ctrl.currentState != DownState::Over; }, effects);
#pragma once
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/scene/component.h"

namespace ve {
class AudioClip;
class AudioSource;
class Engine;
}  // namespace ve

namespace vellora {

class MusicLoop : public ve::Component {
 public:
  std::function<bool()> wanted;     // the music plays while this holds
  bool pauseWhenUnwanted = false;   // false: it stops, and starts over next time
  ve::AudioSource* duckUnder = nullptr;  // while this plays, the music dips
  float volume = 0.7f;
  float duckTo = 0.4f;              // of the volume, under an effect
  std::string path;                 // the clip's resource, to load it once it arrives

  void Awake() override;
  void Update() override;
  void SetClip(std::shared_ptr<ve::AudioClip> clip);
  ve::AudioSource* source() const { return src_; }
  bool playing() const { return on_; }
  float level() const { return level_; }  // 1 normal, duckTo under an effect

 private:
  ve::AudioSource* src_ = nullptr;
  bool on_ = false, paused_ = false;
  float level_ = 1, applied_ = -1;
};

// The first of the clips that is packaged: the mastered effects where they
// are there, the older ones otherwise; nullptr when none is.
std::shared_ptr<ve::AudioClip> FirstClip(ve::Engine& e, std::initializer_list<const char*> paths);

// A source that plays the group's songs: songs are music (the music
// volume), while the right/wrong sounds it plays as one-shots stay effects.
// Songs are mastered louder than the loops; at kSongVolume they sit at the
// loops' loudness (about -24 dBFS RMS), so a song after a loop is no jump.
constexpr float kSongVolume = 0.5f;
// The hub's theme on the main screen and under a round's result.
constexpr float kHubMusicVolume = 0.6f;
constexpr float kEndPanelMusicVolume = 0.5f;
ve::AudioSource& SongSource(ve::AudioSource& src);

MusicLoop& AddMusicLoop(ve::Engine& e, const std::string& path, std::function<bool()> wanted,
                        ve::AudioSource* duck_under = nullptr, float volume = 0.7f);

}  // namespace vellora
