// What counts as a song: bytes that start like an MP3 and whose first
// frames decode. Web pages, tags without audio and look-alike headers do not.
#include <gtest/gtest.h>
#include <lame/lame.h>
#include <unistd.h>

#include <cmath>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "beat_fixture.h"
#include "games/beat/song_check.h"

namespace beat_test {
namespace {

// Builds byte buffers in memory, some valid MP3 and some broken, and feeds them to three checks:
// one that wants the whole file to be a song, one that accepts a good start, and one that reads
// from disk. Helpers wrap, join or encode the bytes. Real songs come from the served content, so
// each test first asserts that its song loaded and is large enough. Table rows then pair a buffer
// with the expected verdict, and a refusal in a table must also give a reason.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A missing file yields an empty vector, not an error, so callers must assert the size before they
// slice the result.
std::vector<uint8_t> SongBytes(int id) {
  std::ifstream f(Served(id), std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// An ID3v2.4 tag of n bytes of payload in front of the rest.
std::vector<uint8_t> WithTag(size_t n, const std::vector<uint8_t>& rest) {
  // The size field holds four bytes of 7 bits each, high bits clear, and leaves out this 10-byte
  // header. For n = 300000 the bytes are 0, 18, 39, 96: 18 * 16384 + 39 * 128 + 96. n must stay
  // below 2^28.
  std::vector<uint8_t> b = {'I', 'D', '3', 4, 0, 0,
                            static_cast<uint8_t>((n >> 21) & 0x7F), static_cast<uint8_t>((n >> 14) & 0x7F),
                            static_cast<uint8_t>((n >> 7) & 0x7F), static_cast<uint8_t>(n & 0x7F)};
  // The filler has no 0xFF byte, so nothing in the payload can pass for a frame sync.
  b.resize(b.size() + n, 'T');
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// A tone encoded in free format: no listed bitrate in any frame header.
std::vector<uint8_t> FreeFormatMp3(double seconds, int kbps) {
  lame_global_flags* gf = lame_init();
  lame_set_num_channels(gf, 2);
  lame_set_in_samplerate(gf, 44100);
  lame_set_out_samplerate(gf, 44100);
  lame_set_free_format(gf, 1);
  lame_set_brate(gf, kbps);
  // Without the info frame the output opens with a real audio frame, so its header can be read at
  // byte 0.
  lame_set_bWriteVbrTag(gf, 0);
  EXPECT_GE(lame_init_params(gf), 0);
  const int n = static_cast<int>(seconds * 44100);
  std::vector<float> l(n), r(n);
  for (int i = 0; i < n; ++i) l[i] = r[i] = 0.3f * static_cast<float>(std::sin(i * 2 * M_PI * 440 / 44100));
  // LAME's worst case for one call is 1.25 * n + 7200 bytes; it is doubled because the flush
  // appends to the same buffer.
  std::vector<uint8_t> out(static_cast<size_t>(1.25 * n + 7200) * 2);
  int k = lame_encode_buffer_ieee_float(gf, l.data(), r.data(), n, out.data(), static_cast<int>(out.size()));
  k += lame_encode_flush(gf, out.data() + k, static_cast<int>(out.size()) - k);
  out.resize(static_cast<size_t>(k));
  lame_close(gf);
  return out;
}

// Takes a by value, so the caller's buffer stays as it was and can be reused in other cases.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Before a download takes the song's name, and when the folder is checked,
// the whole file must be a song: a good start is not enough.
TEST(SongCheck, OnlyWholeSongsPassTheWholeCheck) {
  const std::vector<uint8_t> song = SongBytes(2);
  ASSERT_GT(song.size(), 100000u) << "the build's served songs are missing";
  const std::vector<uint8_t> head(song.begin(), song.begin() + 20000);
  std::vector<uint8_t> junk(1 << 20);
  // Multiplying the index scatters the bytes yet gives the same junk on each run: index 0 gives 0,
  // index 1 gives 187.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  const std::string page = "<!DOCTYPE html><html><body>" + std::string(30000, '.') + "</body></html>";
  std::vector<uint8_t> id3v1(128, ' ');
  id3v1[0] = 'T', id3v1[1] = 'A', id3v1[2] = 'G';
  std::vector<uint8_t> flipped = song;  // one frame's header broken in the middle
  {
    long at = vellora::Mp3AudioStart(song);
    ASSERT_GE(at, 0);
    size_t mid = song.size() / 2;
    while (mid < song.size() && !(song[mid] == 0xFF && (song[mid + 1] & 0xE0) == 0xE0)) ++mid;
    // Clearing the byte after 0xFF destroys the sync pattern but keeps the file's length, so size
    // alone cannot reveal the damage.
    flipped[mid + 1] = 0x00;
  }
  const std::vector<uint8_t> free_song = FreeFormatMp3(3.0, 200);
  ASSERT_GT(free_song.size(), 40000u);
  // The high four bits of the third header byte are the bitrate index, and 0 there means free
  // format.
  ASSERT_EQ(free_song[2] >> 4, 0) << "lame did not write free format";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool whole;
  } cases[] = {
      {"a song", song, true},
      {"a song behind a tag of cover art", WithTag(300000, song), true},
      {"a song with an ID3v1 tag at its end", Join(song, id3v1), true},
      {"a free-format song", free_song, true},
      {"a song's first 20 KB, then 1 MB of junk", Join(head, junk), false},
      {"a song's first 20 KB, then a web page", Join(head, Bytes(page)), false},
      {"a song cut at 20 KB", head, false},
      {"a song cut one byte short", {song.begin(), song.end() - 1}, false},
      {"a free-format song cut short", {free_song.begin(), free_song.end() - 100}, false},
      {"a song with a broken frame in the middle", flipped, false},
      {"a web page", Bytes(page), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each case, so a reason left by an earlier one cannot satisfy the check below.
    std::string why;
    EXPECT_EQ(vellora::IsWholeMp3(c.bytes, &why), c.whole) << why;
    if (!c.whole) {
      EXPECT_FALSE(why.empty());
    }
  }
  // A free-format file starts like a song too.
  std::string why;
  EXPECT_TRUE(vellora::IsPlayableMp3(free_song, &why)) << why;
}

TEST(SongCheck, SongsPassAndLookAlikesDoNot) {
  const std::vector<uint8_t> song = SongBytes(0);
  ASSERT_GT(song.size(), 20000u) << "the build's served songs are missing";
  const std::string page = "<!DOCTYPE html><html><head><title>Not Found</title></head><body>" +
                           std::string(6000, ' ') + "</body></html>";
  std::vector<uint8_t> header_then_junk = {0xFF, 0xFB, 0x90, 0x64};
  // The 'z' filler holds no 0xFF, so no second frame header can follow the first.
  header_then_junk.resize(8000, 'z');
  std::vector<uint8_t> bad_tag = WithTag(0, song);
  // The intact song still follows the 10-byte header, so only the size field is wrong.
  bad_tag[6] = 0x80;  // not sync-safe
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool playable;
  } cases[] = {
      {"a song", song, true},
      {"the head of a song", {song.begin(), song.begin() + 30000}, true},
      {"a song behind a tag of cover art", WithTag(300000, song), true},
      {"a song behind a tag and padding", WithTag(100, [&] {
         // These 600 zeros lie outside the tag's declared 100 bytes, so the song starts at byte
         // 710 and the check must step over the gap.
         std::vector<uint8_t> padded(600, 0);
         padded.insert(padded.end(), song.begin(), song.end());
         return padded;
       }()), true},
      {"nothing", {}, false},
      {"a web page", Bytes(page), false},
      {"a tag, then a web page", WithTag(2000, Bytes(page)), false},
      {"a tag whose size is broken", bad_tag, false},
      {"a frame header, then junk", header_then_junk, false},
      {"four bytes of a song", {song.begin(), song.begin() + 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_EQ(vellora::IsPlayableMp3(c.bytes, &why), c.playable) << why;
    if (!c.playable) {
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(SongCheck, FilesAreReadPastALargeTag) {
  const std::vector<uint8_t> song = SongBytes(1);
  ASSERT_GT(song.size(), 20000u);
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("vellora-song-check-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto put = [&](const char* name, const std::vector<uint8_t>& b) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    return (dir / name).string();
  };
  std::string why;
  // Audio starts at byte 300010, so a read of just the file's first few kilobytes would find only
  // tag.
  EXPECT_TRUE(vellora::IsPlayableMp3File(put("tagged.mp3", WithTag(300000, song)), &why)) << why;
  EXPECT_TRUE(vellora::IsPlayableMp3File(put("plain.mp3", song), &why)) << why;
  EXPECT_FALSE(vellora::IsPlayableMp3File(put("tag_only.mp3", WithTag(300000, {})), &why));
  EXPECT_FALSE(vellora::IsPlayableMp3File((dir / "missing.mp3").string(), &why));
  // The checks above are EXPECTs, which do not end the test, so the folder is removed even when
  // one fails.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace beat_test
