// Packaged resources by path ("Song/m7", "Beats/ftb7time", "PuzzleAnswer"),
// installed beside the binary under res/. A path names a file without its
// extension; the kind asked for picks the extensions tried. Clips are
// shared while in use and dropped by UnloadUnused. Pictures are shared too,
// and kept after their last user within a budget of decoded bytes (least
// recently used out first), so going back to a scene finds its pictures
// ready. With decoding on workers (the game's way) a new picture is
// decoded off the frame, several at once: LoadPicture gives a texture of
// the right size at once, whose pixels arrive a few frames later.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ve {

class AudioClip;
class Texture;
struct Picture;
class Log;
class Renderer;

class Resources {
 public:
  enum class Kind { Text, Clip, Picture };

  explicit Resources(std::string root, Log* log = nullptr) : root_(std::move(root)), log_(log) {}

  // Pictures need a renderer to make textures; without one LoadPicture gives none.
  void SetRenderer(Renderer* r) { renderer_ = r; }
  const std::string& root() const { return root_; }
  Log* log() const { return log_; }

  // The file behind a path for that kind, or none (also for paths that try
  // to leave the resource folder).
  std::optional<std::string> Find(std::string_view path, Kind kind) const;

  std::optional<std::string> LoadText(std::string_view path) const;
  // MP3 clips stream (decode off the frame); WAV clips decode at once.
  std::shared_ptr<AudioClip> LoadClip(std::string_view path);
  std::shared_ptr<Texture> LoadPicture(std::string_view path);
  // A picture's straight-alpha RGBA8 pixels (w * h * 4 bytes), to make
  // another picture from at load; false when missing or not a picture.
  // Small pictures' pixels are kept (4 MB at most, least recently used out),
  // also those the picture workers decoded for a texture: a portrait made
  // from a member's photo that Home showed decodes nothing.
  bool LoadPixels(std::string_view path, int& w, int& h, std::vector<uint8_t>& rgba) const;
  size_t keptPixelBytes() const { return pixel_bytes_; }
  // A picture made from another at load (a member's photo cut to a disc):
  // `make` is given the source's pixels (nullptr when it is missing) and
  // fills `out` with w x h pixels. With the picture workers on it runs on
  // one, as a decode does: the texture comes at once, its pixels a few
  // frames later, and the loading cover waits for them. At once otherwise.
  using PictureMaker = std::function<void(const Picture* source, Picture& out)>;
  std::shared_ptr<Texture> MakePicture(std::string_view source, int w, int h, PictureMaker make);

  // Forgets clips that nothing holds any more, and pictures nothing holds
  // beyond the kept budget.
  void UnloadUnused();
  size_t CachedCount() const { return clips_.size() + pictures_.size(); }

  // Decoded bytes of pictures kept with no user (default 16 MB: Home and the last game; 0 keeps none).
  void SetKeptPictureBytes(size_t bytes) { kept_budget_ = bytes; }
  size_t keptPictureBytes() const;
  // On: new pictures decode on the picture workers (see the top of the
  // file). Off (tests, and builds without threads): at once, in LoadPicture.
  void SetDecodeOnWorkers(bool on);
  bool decodeOnWorkers() const { return on_workers_; }
  // Called once a frame on the game thread: gives decoded pixels to their
  // textures, a bounded number of pixels a frame.
  void TakeDecodedPictures();
  // Pictures asked for and not drawn yet.
  size_t PicturesPending() const { return pending_.size(); }
  // A scene is being loaded: until the pictures its frame draws are in (or
  // a few frames at most), HoldPresenting says to keep the last frame on
  // screen. Pictures no frame has drawn yet (a dialog's, a page further on)
  // do not hold it: they come after.
  void SceneLoading() { hold_frames_ = kMaxHoldFrames; }
  bool HoldPresenting() const;
  // Every picture a frame waits for is decoded (TakeDecodedPictures gives
  // it next): a loop with nothing shown yet may run the next frame now.
  bool ShownPicturesDecoded() const;
  static constexpr int kMaxHoldFrames = 30;
  // Holds the picture workers as a slow disk would, until called with false (tests).
  static void HoldPictureWorkers(bool hold);
  struct PendingPicture;  // one picture on its way to a worker and back

  // The file behind a path below `root` (what Find does, usable off the game thread).
  static std::optional<std::string> FindIn(const std::string& root, std::string_view path, Kind kind);

 private:
  std::string root_;
  Log* log_;
  Renderer* renderer_ = nullptr;
  std::unordered_map<std::string, std::weak_ptr<AudioClip>> clips_;
  struct PixelEntry {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    uint64_t used = 0;
  };
  // Pixels of pictures up to kKeptPixelSide on a side, by path.
  static constexpr int kKeptPixelSide = 512;
  static constexpr size_t kKeptPixelBytes = size_t{4} << 20;
  mutable std::unordered_map<std::string, PixelEntry> pixels_;
  mutable size_t pixel_bytes_ = 0;
  mutable uint64_t pixel_clock_ = 0;
  void KeepPixels(const std::string& key, int w, int h, std::vector<uint8_t>&& rgba) const;
  struct PictureEntry {
    std::weak_ptr<Texture> weak;
    std::shared_ptr<Texture> kept;  // the cache's own hold, within the budget
    size_t bytes = 0;
    uint64_t used = 0;  // when last asked for
  };
  std::unordered_map<std::string, PictureEntry> pictures_;
  size_t kept_budget_ = size_t{16} << 20;
  uint64_t use_clock_ = 0;
  bool on_workers_ = false;
  int hold_frames_ = 0;
  std::vector<std::shared_ptr<PendingPicture>> pending_;
  std::shared_ptr<Texture> LoadPictureOnWorkers(const std::string& key, const std::string& file);
};

// Packaged clips opened ahead on a worker thread, so the frame that starts
// one reads no file and decodes nothing: the file read, the MP3 scan and the
// first block of samples happen off the frame; the rest decodes on the
// shared decode worker as usual. A game keeps a few slots (the clip playing
// next, a round's songs) and takes each clip when it needs it:
//
//   ve::ClipPrefetch next(res, 2);    // at scene load
//   next.Want("Song/m7");              // while the current question plays
//   if (next.Ready("Song/m7")) src.SetClip(next.Take("Song/m7"));
//
// Want, Ready, Take and Release never allocate, read a file or wait; only
// construction does (scene load). In the browser build without threads the
// clip is opened inside Want.
class ClipPrefetch {
 public:
  static constexpr int kMaxSlots = 8;
  static constexpr size_t kMaxPath = 96;

  ClipPrefetch(Resources* res, int slots);
  ~ClipPrefetch();
  ClipPrefetch(const ClipPrefetch&) = delete;
  ClipPrefetch& operator=(const ClipPrefetch&) = delete;

  // Starts opening the clip at `path` unless it is already wanted; a clip
  // found missing is looked for again. False when the path is too long or
  // every slot holds another clip.
  bool Want(std::string_view path);
  bool Wanted(std::string_view path) const;
  // Opened, or found missing or unplayable: Take answers at once.
  bool Ready(std::string_view path) const;
  // The clip, its slot freed; nullptr when it is missing, unplayable, not
  // ready yet or never wanted (a slot that is not ready stays wanted).
  std::shared_ptr<AudioClip> Take(std::string_view path);
  // The clip while it waits in its slot, without taking it (tests).
  std::shared_ptr<AudioClip> Peek(std::string_view path) const;
  // Gives up every wanted clip.
  void Clear();
  // Lets a clip go on the worker, so its samples are freed off the frame.
  // The caller's reference is taken; others may still hold the clip.
  void Release(std::shared_ptr<AudioClip>&& clip);

  // Blocks until no clip of any prefetcher is on its way (tests and tools;
  // never in a frame). Returns at once while the worker is held.
  static void WaitIdle();
  // Holds the worker as a slow disk would, until called with false (tests).
  static void HoldWorker(bool hold);
  // When on, Ready waits for a clip still on its way (unless the worker is
  // held): the test runner's instant disk, so a run does not depend on how
  // fast its frames go. Off in the game.
  static void WaitWhenAsked(bool wait);

  struct Shelf;

 private:
  std::shared_ptr<Shelf> shelf_;
  Log* log_ = nullptr;
};

}  // namespace ve
