// Checks the pictures and lists that the build generated into its tree.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "content/puzzle_levels.h"
#include "content/texts.h"

namespace {

namespace fs = std::filesystem;
// The build defines this macro as its own output folder, so these tests only read what an earlier
// generator run left there.
const std::string kBuild = VELLORA_BUILD_DIR;
const std::string kRes = kBuild + "/res";
const std::string kServed = kBuild + "/served";
// Links in the generated lists start with this prefix. ServedFile strips it to find the file on
// disk, so no server has to be running.
const std::string kServer = "http://127.0.0.1:8642/";

// A file that cannot be opened gives an empty string, not an error, so callers test for emptiness
// or size. Binary mode keeps any '\r', which the answer list check looks for.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// getline drops each '\n' and adds no entry for one at the very end, so "a\nb" and "a\nb\n" both
// give two lines. That is why the answer test looks at the last character separately.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}

// Picture size from the PNG header or the JPEG frame header.
std::optional<std::pair<int, int>> ImageSize(const std::string& path) {
  const std::string d = ReadFile(path);
  // The cast matters where char is signed: a byte such as 0xFF would otherwise widen to a negative
  // value and spoil the shifts and comparisons below.
  auto u8 = [&](size_t i) { return unsigned(static_cast<unsigned char>(d[i])); };
  // The size check covers byte 23, the last one read. Width is at bytes 16 to 19 and height at 20
  // to 23, high byte first: 00 00 05 00 is 5 * 256 = 1280.
  if (d.size() > 24 && d.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
    return std::pair{int(u8(16) << 24 | u8(17) << 16 | u8(18) << 8 | u8(19)),
                     int(u8(20) << 24 | u8(21) << 16 | u8(22) << 8 | u8(23))};
  if (d.size() < 4 || u8(0) != 0xFF || u8(1) != 0xD8) return std::nullopt;
  // Walks the JPEG segments, starting behind the two-byte start marker. The limit keeps the
  // furthest read, i + 8, inside the data.
  for (size_t i = 2; i + 9 < d.size();) {
    if (u8(i) != 0xFF) return std::nullopt;
    const unsigned marker = u8(i + 1);
    const size_t len = u8(i + 2) << 8 | u8(i + 3);
    // These markers open a frame header. After the length and one precision byte it stores height
    // before width, so the pair is built from the later bytes first.
    if (marker >= 0xC0 && marker <= 0xC2)
      return std::pair{int(u8(i + 7) << 8 | u8(i + 8)), int(u8(i + 5) << 8 | u8(i + 6))};
    // The stored length counts its own two bytes but not the two of the marker. A segment at 2
    // with length 16 therefore ends at 20, where the next one starts.
    i += 2 + len;
  }
  return std::nullopt;
}

bool IsMemberName(const std::string& s) {
  for (auto m : content::kMembers)
    if (s == m) return true;
  return false;
}

nlohmann::json Report() {
  std::ifstream f(kBuild + "/contentgen-art-parts.json");
  // With exceptions off, a missing or broken report parses to a discarded value. Callers assert
  // is_object() before they index into it.
  return nlohmann::json::parse(f, nullptr, /*allow_exceptions=*/false);
}

// True when canvas point (px, py) lies in the box turned by its angle.
bool InBox(const nlohmann::json& b, double px, double py) {
  // Moves the point relative to the box centre and turns it back by the box angle, so a plain
  // half-size test is enough. For a 100 by 20 box at the origin turned 90 degrees, point (0, 40)
  // gives u = 40 and v = 0 and is inside, while (40, 0) gives v = -40 and is outside. Points on
  // the edge count as inside.
  const double a = b["angle"].get<double>() * M_PI / 180.0;
  const double dx = px - b["x"].get<double>(), dy = py - b["y"].get<double>();
  const double u = dx * std::cos(a) + dy * std::sin(a);
  const double v = -dx * std::sin(a) + dy * std::cos(a);
  return std::abs(u) <= b["w"].get<double>() / 2 && std::abs(v) <= b["h"].get<double>() / 2;
}

TEST(ArtOutput, PuzzleAnswerNamesTheMemberOfEveryPhoto) {
  const std::string text = ReadFile(kRes + "/PuzzleAnswer.txt");
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n') << "a trailing newline would read as a 92nd answer";
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const auto lines = Lines(text);
  // Fatal, because a line's position is its photo number and the loops below index by it.
  ASSERT_EQ(lines.size(), size_t(content::kPuzzlePhotoCount));
  std::set<std::string> seen;
  for (size_t n = 0; n < lines.size(); ++n) {
    EXPECT_TRUE(IsMemberName(lines[n])) << "line " << n << ": " << lines[n];
    seen.insert(lines[n]);
  }
  EXPECT_EQ(seen.size(), size_t(content::kMemberCount)) << "every member is on some photo";

  const auto rep = Report();
  ASSERT_TRUE(rep.is_object());
  // The report must have one entry per line before the loop pairs them up by index.
  ASSERT_EQ(rep["photos"].size(), lines.size());
  for (size_t n = 0; n < lines.size(); ++n) {
    const auto& p = rep["photos"][n];
    // Ties three sources together for each photo: its place in the report, the name in the answer
    // list and the index into the member table.
    EXPECT_EQ(p["photo"].get<int>(), int(n));
    EXPECT_EQ(p["name"].get<std::string>(), lines[n]) << "photo " << n;
    EXPECT_EQ(content::kMembers[p["member"].get<int>()], lines[n]) << "photo " << n;
  }
}

TEST(ArtOutput, EveryLevelWindowCentreLiesOnAFacePartOfTheAnsweredMember) {
  const auto lines = Lines(ReadFile(kRes + "/PuzzleAnswer.txt"));
  const auto rep = Report();
  ASSERT_TRUE(rep.is_object());
  ASSERT_EQ(lines.size(), size_t(content::kPuzzlePhotoCount));
  std::set<std::string> partsUsed;
  for (int i = 0; i < content::kPuzzleLevelCount; ++i) {
    SCOPED_TRACE(content::kPuzzleLevels[i]);
    const auto lv = content::ParsePuzzleLevel(content::kPuzzleLevels[i]);
    ASSERT_TRUE(lv);
    // The level row gives the photo number, which selects both the report entry and the answer
    // line.
    const auto& photo = rep["photos"][size_t(lv->photo)];
    EXPECT_EQ(photo["level"].get<int>(), i);
    EXPECT_EQ(photo["name"].get<std::string>(), lines[size_t(lv->photo)]);
    // Each photo is a single portrait, so every part on it is the answer's.
    const nlohmann::json* hit = nullptr;
    // The loop does not stop at the first match, so where boxes overlap the last one listed wins
    // and is the one compared with windowPart.
    for (const auto& b : photo["parts"])
      if (InBox(b, lv->x, lv->y)) hit = &b;
    ASSERT_NE(hit, nullptr) << "the window centre misses the eyes, nose and lips";
    const std::string part = (*hit)["part"].get<std::string>();
    EXPECT_EQ(part, photo["windowPart"].get<std::string>());
    partsUsed.insert(part);
    // The part fills a good share of the window without dwarfing it.
    const double fill = std::max((*hit)["w"].get<double>() / lv->w, (*hit)["h"].get<double>() / lv->h);
    EXPECT_GE(fill, 0.45);
    EXPECT_LE(fill, 1.5);
    // And it turns with the window.
    const double tilt = lv->angle > 180 ? lv->angle - 360 : lv->angle;
    EXPECT_NEAR((*hit)["angle"].get<double>(), tilt, 0.01);
  }
  // Across the whole table each kind of part must be the target at least once, and no other kind
  // may turn up.
  EXPECT_EQ(partsUsed, (std::set<std::string>{"eyes", "lips", "nose"}));
}

TEST(ArtOutput, PicturesHaveTheirSizes) {
  struct Case {
    std::string path;
    int w, h;
  };
  std::vector<Case> cases;
  for (int n = 0; n < content::kPuzzlePhotoCount; ++n)
    cases.push_back({kServed + "/vellora/puzzle/pz" + std::to_string(n) + ".jpg", 1280, 720});
  for (int n = 0; n < content::kRewardCount; ++n)
    cases.push_back({kServed + "/vellora/rewards/rw" + std::to_string(n) + ".jpg", 720, 1280});
  for (int m = 0; m < content::kMemberCount; ++m)
    cases.push_back({kRes + "/Members/m" + std::to_string(m) + ".png", 256, 256});
  for (int t = 0; t < content::kGameCount; ++t)
    cases.push_back({kRes + "/Images/tile" + std::to_string(t) + ".png", 256, 256});
  for (const char* icon : {"star", "star_empty", "heart", "flower", "lock", "play", "download",
                           "check", "coin", "monster", "planet", "skull", "arrow", "orb", "smoke"})
    cases.push_back({kRes + "/Images/" + icon + ".png", 128, 128});
  for (const char* b : {"block", "block_pink", "block_blue", "block_green"})
    cases.push_back({kRes + "/Images/" + b + ".png", 256, 64});
  cases.push_back({kRes + "/Images/spark.png", 64, 64});
  cases.push_back({kRes + "/Images/logo.png", 512, 256});
  cases.push_back({kRes + "/Images/bg_home.png", 720, 1280});
  for (const auto& c : cases) {
    const auto size = ImageSize(c.path);
    // Fatal because the next line dereferences the size. A wrong size is not fatal, so one run
    // lists every such picture up to the first unreadable one.
    ASSERT_TRUE(size) << c.path << " is missing or not a PNG/JPEG";
    EXPECT_EQ(*size, std::pair(c.w, c.h)) << c.path;
  }
}

TEST(ArtOutput, GalleryCountMatchesItsPhotosAndThumbnails) {
  const std::string dir = kServed + "/vellora/gallery/";
  const std::string countText = ReadFile(dir + "count.txt");
  ASSERT_FALSE(countText.empty());
  // stoi stops at the first character that is not a digit, so a newline after the number does no
  // harm.
  const int count = std::stoi(countText);
  EXPECT_GE(count, 30);
  for (int n = 0; n < count; ++n) {
    const auto full = ImageSize(dir + "glr_" + std::to_string(n) + ".jpg");
    const auto thumb = ImageSize(dir + "glr_" + std::to_string(n) + "_thumb.jpg");
    ASSERT_TRUE(full && thumb) << n;
    EXPECT_EQ(*thumb, std::pair(200, 200)) << n;
    EXPECT_GT(full->first, 200);
  }
  // Photos are numbered from 0 to count - 1. A count that is too high fails in the loop on a
  // missing file, and one that is too low fails here.
  EXPECT_FALSE(fs::exists(dir + "glr_" + std::to_string(count) + ".jpg"))
      << "count.txt must hold the number of photos";
}

// A served address maps to a file under the served folder.
std::string ServedFile(const std::string& url) {
  // This has to be EXPECT, since gtest's fatal assertions cannot be used in a function that
  // returns a value.
  EXPECT_EQ(url.rfind(kServer, 0), 0u) << url;
  return kServed + "/" + url.substr(kServer.size());
}

TEST(ArtOutput, PromotionListHasFourStringMembersAndServedBanners) {
  // A missing or malformed list becomes a discarded value, which the is_array check then reports.
  const auto list = nlohmann::json::parse(ReadFile(kServed + "/promo/list.json"), nullptr, false);
  ASSERT_TRUE(list.is_array());
  ASSERT_GE(list.size(), 2u);
  std::set<std::string> codes;
  for (const auto& e : list) {
    // Checked first and fatally, because operator[] on a const JSON object requires the key to
    // exist.
    for (const char* k : {"AdCode", "ImageLink", "Android", "iOS"})
      ASSERT_TRUE(e.contains(k) && e[k].is_string()) << k;
    codes.insert(e["AdCode"].get<std::string>());
    const std::string img = e["ImageLink"];
    EXPECT_EQ(img.rfind(kServer + "promo/", 0), 0u) << img;
    EXPECT_TRUE(ImageSize(ServedFile(img))) << img;
    for (const char* k : {"Android", "iOS"}) {
      const std::string link = e[k];
      EXPECT_EQ(link.rfind("https://", 0), 0u) << link;
      EXPECT_GT(link.size(), 10u) << "banners ignore links of 10 characters or fewer";
    }
  }
  // The set drops duplicates, so equal sizes mean that each AdCode is used once.
  EXPECT_EQ(codes.size(), list.size());
}

TEST(ArtOutput, NewsFeedItemsCarryTitleLinkAndAPictureCutFromTheDescription) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((kServed + "/news/feed.rss").c_str()));
  // pugixml returns an empty node for a missing child, so the chain can be followed to its end and
  // tested once.
  const auto channel = doc.child("rss").child("channel");
  ASSERT_TRUE(channel);
  int items = 0;
  for (auto item : channel.children("item")) {
    ++items;
    const std::string title = item.child("title").text().get();
    const std::string link = item.child("link").text().get();
    const std::string desc = item.child("description").text().get();
    EXPECT_FALSE(title.empty());
    EXPECT_TRUE(fs::exists(ServedFile(link))) << link;
    // The game's cut: from one past the end of the first "src=" to just
    // before the first "?resize=150".
    const size_t src = desc.find("src=");
    const size_t end = desc.find("?resize=150");
    ASSERT_NE(src, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    ASSERT_GT(end, src + 5);
    // The 5 skips "src=" and the opening quote. In <img src="P.jpg?resize=150"> src is 5 and end
    // is 15, so the cut takes 5 characters from 10 and yields P.jpg.
    const std::string pic = desc.substr(src + 5, end - (src + 5));
    // A quote inside the cut would mean that the src value had ended before the resize mark, so
    // the two belong to different attributes.
    EXPECT_EQ(pic.find('"'), std::string::npos) << pic;
    const auto size = ImageSize(ServedFile(pic));
    EXPECT_TRUE(size) << pic;
  }
  EXPECT_GE(items, 3);
}

}  // namespace
