// Whether bytes are a song the player can play: they start like an MP3 (an
// ID3 tag, then an MPEG audio frame header, or the frame header at once) and
// their first frames decode. An error page answered with 200, a cut file or
// anything else is no song.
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

// Offset of the first MPEG audio frame header (after any ID3v2 tag and a
// little padding), or -1 when the bytes do not start like an MP3.
long Mp3AudioStart(std::span<const uint8_t> bytes);
// True when the bytes (a whole file or its head) start like an MP3 and the
// first frames decode; else false with the reason in *why.
bool IsPlayableMp3(std::span<const uint8_t> bytes, std::string* why = nullptr);
// The same for the head of a file on disk.
bool IsPlayableMp3File(const std::string& path, std::string* why = nullptr);

}  // namespace vellora
