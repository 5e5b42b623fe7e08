// Packaged resources by path ("Song/m7", "Beats/ftb7time", "PuzzleAnswer"),
// installed beside the binary under res/. A path names a file without its
// extension; the kind asked for picks the extensions tried. Clips and
// pictures are shared while in use and dropped by UnloadUnused.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ve {

class AudioClip;
class Texture;
class Log;
class Renderer;

class Resources {
 public:
  enum class Kind { Text, Clip, Picture };

  explicit Resources(std::string root, Log* log = nullptr) : root_(std::move(root)), log_(log) {}

  // Pictures need a renderer to make textures; without one LoadPicture gives none.
  void SetRenderer(Renderer* r) { renderer_ = r; }
  const std::string& root() const { return root_; }

  // The file behind a path for that kind, or none (also for paths that try
  // to leave the resource folder).
  std::optional<std::string> Find(std::string_view path, Kind kind) const;

  std::optional<std::string> LoadText(std::string_view path) const;
  // MP3 clips stream (decode off the frame); WAV clips decode at once.
  std::shared_ptr<AudioClip> LoadClip(std::string_view path);
  std::shared_ptr<Texture> LoadPicture(std::string_view path);

  // Forgets clips and pictures that nothing holds any more.
  void UnloadUnused();
  size_t CachedCount() const { return clips_.size() + pictures_.size(); }

 private:
  std::string root_;
  Log* log_;
  Renderer* renderer_ = nullptr;
  std::unordered_map<std::string, std::weak_ptr<AudioClip>> clips_;
  std::unordered_map<std::string, std::weak_ptr<Texture>> pictures_;
};

}  // namespace ve
