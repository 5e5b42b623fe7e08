// What counts as a song: bytes that start like an MP3 and whose first
// frames decode. Web pages, tags without audio and look-alike headers do not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "beat_fixture.h"
#include "games/beat/song_check.h"

namespace beat_test {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> SongBytes(int id) {
  // A file that cannot be opened gives an empty vector and no error here, so each test asserts the
  // size before using the bytes.
  std::ifstream f(Served(id), std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// An ID3v2.4 tag of n bytes of payload in front of the rest.
std::vector<uint8_t> WithTag(size_t n, const std::vector<uint8_t>& rest) {
  // The tag size is stored as four 7-bit groups, high group first, and leaves out these ten header
  // bytes. For n = 300000 the groups are 0, 18, 39 and 96. Bits from 2^28 up would be lost.
  std::vector<uint8_t> b = {'I', 'D', '3', 4, 0, 0,
                            static_cast<uint8_t>((n >> 21) & 0x7F), static_cast<uint8_t>((n >> 14) & 0x7F),
                            static_cast<uint8_t>((n >> 7) & 0x7F), static_cast<uint8_t>(n & 0x7F)};
  b.resize(b.size() + n, 'T');
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

TEST(SongCheck, SongsPassAndLookAlikesDoNot) {
  const std::vector<uint8_t> song = SongBytes(0);
  ASSERT_GT(song.size(), 20000u) << "the build's served songs are missing";
  const std::string page = "<!DOCTYPE html><html><head><title>Not Found</title></head><body>" +
                           std::string(6000, ' ') + "</body></html>";
  // No 0xFF follows these four bytes, so no second frame can start in the filler.
  std::vector<uint8_t> header_then_junk = {0xFF, 0xFB, 0x90, 0x64};
  header_then_junk.resize(8000, 'z');
  std::vector<uint8_t> bad_tag = WithTag(0, song);
  // Byte 6 is the first size byte, and its top bit must be clear. The song behind the tag is
  // intact, so only the size can cause the refusal.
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
         // The zeros are not counted in the tag's size: the tag ends at byte 110, but the song
         // starts at 710.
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
    // Fresh for each case, so a reason left by an earlier refusal cannot satisfy the check below.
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
  const fs::path dir = fs::temp_directory_path() / ("vellora-song-check-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto put = [&](const char* name, const std::vector<uint8_t>& b) {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    return (dir / name).string();
  };
  std::string why;
  // The first frame sits at byte 300010, so reading only a short head of the file would find
  // nothing but filler.
  EXPECT_TRUE(vellora::IsPlayableMp3File(put("tagged.mp3", WithTag(300000, song)), &why)) << why;
  EXPECT_TRUE(vellora::IsPlayableMp3File(put("plain.mp3", song), &why)) << why;
  EXPECT_FALSE(vellora::IsPlayableMp3File(put("tag_only.mp3", WithTag(300000, {})), &why));
  EXPECT_FALSE(vellora::IsPlayableMp3File((dir / "missing.mp3").string(), &why));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace beat_test
