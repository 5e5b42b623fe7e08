// Whether bytes are a song the player can play: they start like an MP3 (an
// ID3 tag, then an MPEG audio frame header, or the frame header at once) and
// their frames decode; a download or a file in the song folder must be whole:
// every frame follows the last to the end of the file and decodes. An error
// page answered with 200, a cut file, a song's head followed by anything else
// is no song. Free-format streams (no listed bitrate) are songs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vellora {

// What is read of a file for the check: its head, or more when a large tag
// (cover art) comes first, up to a limit.
inline constexpr size_t kSongHeadBytes = 64 * 1024;
inline constexpr size_t kMaxSongTagBytes = 4 * 1024 * 1024;

// The whole check reads at most this much and decodes for at most this long
// (a worker's time; a song takes a small part of it).
inline constexpr int64_t kMaxSongBytes = 64ll << 20;
inline constexpr double kSongCheckSeconds = 10.0;
inline constexpr int64_t kMinSongFrames = 38;  // about a second

// Offset of the first MPEG audio frame header (after any ID3v2 tag and a
// little padding), or -1 when the bytes do not start like an MP3.
long Mp3AudioStart(std::span<const uint8_t> bytes);
// True when the bytes (a whole file or its head) start like an MP3 and the
// first frames decode; else false with the reason in *why.
bool IsPlayableMp3(std::span<const uint8_t> bytes, std::string* why = nullptr);
// The same for the head of a file on disk.
bool IsPlayableMp3File(const std::string& path, std::string* why = nullptr);
// True when the bytes are a whole MP3: frame after frame to the last byte
// (an end tag may follow), each of them decoded. Off the frame only.
bool IsWholeMp3(std::span<const uint8_t> bytes, std::string* why = nullptr);
bool IsWholeMp3File(const std::string& path, std::string* why = nullptr);

}  // namespace vellora
