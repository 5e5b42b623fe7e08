/*
 * Queues the work that produces the promotion and news content: banners as PNG, news pictures as
 * JPEG, a JSON list, an RSS feed and article pages, all under the served folder. Texts and
 * pictures come from separate jobs that meet through file names alone, where the number is the
 * index into kGames or NewsItems. The jobs write different files, so they don't depend on each
 * other's order. Pictures seed their own Rng from the index, so a rerun makes the same random
 * choices.
 */
#include "feeds.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "content/texts.h"
#include "face.h"
#include "scenes.h"

namespace art {
namespace {

// A row's index in kGames is also its banner number and picks its artwork in RenderBanner, so
// reordering rows gives games different emblems. The colour must be a string that Hex can parse.
struct PromoGame {
  const char* code;
  const char* name;
  const char* slug;
  const char* tagline;
  const char* colour;
};

// Invented games of the same maker; store links use reserved example domains.
const PromoGame kGames[kPromoCount] = {
    {"MLP-SB-01", "Star Bakery", "starbakery", "Bake, stack, sparkle!", "#ff9f43"},
    {"MLP-CK-02", "Comet Kart", "cometkart", "Race across the rings", "#3a8dff"},
    {"MLP-PP-03", "Petal Puzzle", "petalpuzzle", "Match the blooms", "#ff5c8a"},
    {"MLP-ML-04", "Moon Lagoon", "moonlagoon", "Dive for moon pearls", "#27c4a0"},
};

struct NewsItem {
  std::string title, body;
  int member;  // member on the picture; -1 for a group picture
};

// WriteNews and AddFeedJobs both call this, so the order here ties an article to its picture:
// entry 4 becomes n4.html and n4.jpg. The number of entries must match kNewsCount, which counts
// the picture jobs, while the pages are counted by this list.
std::vector<NewsItem> NewsItems() {
  using namespace content;
  // Made into std::string so that + can join them with literals. Below, content::kMembers is
  // qualified because art has its own kMembers, the member count.
  const std::string tour(kFirstTour), drama(kWebDrama);
  return {
      {"Vellora announce encore nights of the " + tour, "Two extra nights close the tour in the "
       "city where it began. Fan-club members get first access to tickets.", -1},
      {std::string(content::kMembers[4]) + " shares the violin line of the new single",
       "A short rehearsal clip shows the string arrangement behind the chorus.", 4},
      {"\"" + drama + "\" returns with a second season",
       "The web drama picks up one summer later; all seven members return.", -1},
      {std::string(content::kMembers[1]) + " teaches the point dance in a new practice video",
       "The choreography of the comeback is broken down step by step.", 1},
      {std::string(content::kMembers[6]) + " hosts the weekly radio hour",
       "The youngest member takes the microphone with guests and fan letters.", 6},
      {"Fan song \"Lumens\" hits one million plays",
       "The song the group wrote for its fans passed a million plays this week.", -1},
  };
}

// Fits element text and double-quoted attributes. The input is read once, so an ampersand added
// here isn't escaped again, but text that arrives already escaped is escaped twice.
std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Paints back to front: gradient card, scattered shapes, emblem, then text and button. The corners
// outside the rounded card stay transparent, which PNG keeps.
void RenderBanner(int i, const std::string& served) {
  const PromoGame& g = kGames[i];
  Surface s = NewSurface(640, 200);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  const Rgb base = Hex(g.colour);
  RoundedRect(cr, 0, 0, 640, 200, 28);
  FillWith(cr, Linear(0, 0, 640, 200, {{0, Shade(base, 1.3)}, {1, Shade(base, 0.8)}}));
  // The scatter depends on the order of the draws too: x, y, radius, then alpha. An extra draw in
  // the loop would shift the shapes that follow.
  Rng rng(700 + uint64_t(i));
  cairo_save(cr);
  // Shape centres may lie anywhere on the card, so this clip cuts off what would spill past its
  // rounded corners. The restore after the emblem lifts it again.
  RoundedRect(cr, 0, 0, 640, 200, 28);
  cairo_clip(cr);
  for (int k = 0; k < 18; ++k) {
    const double x = rng.Uniform(0, 640), y = rng.Uniform(0, 200), r = rng.Uniform(6, 26);
    SetRgb(cr, {1, 1, 1}, rng.Uniform(0.1, 0.3));
    switch (i) {
      case 0: StarPath(cr, x, y, r, r * 0.45, 5); break;
      case 1: cairo_arc(cr, x, y, r * 0.5, 0, 2 * M_PI); break;
      case 2: FlowerPath(cr, x, y, r, 5); break;
      default: Ellipse(cr, x, y, r, r * 0.6); break;
    }
    cairo_fill(cr);
  }
  // The game's emblem on the left.
  cairo_arc(cr, 110, 100, 72, 0, 2 * M_PI);
  SetRgb(cr, {1, 1, 1}, 0.9);
  cairo_fill(cr);
  switch (i) {
    case 0:
      StarPath(cr, 110, 104, 52, 24, 5);
      SetRgb(cr, Hex("#ffc928"));
      break;
    case 1:
      cairo_arc(cr, 110, 100, 40, 0, 2 * M_PI);
      SetRgb(cr, Hex("#3a8dff"));
      break;
    case 2:
      FlowerPath(cr, 110, 100, 54, 6);
      SetRgb(cr, Hex("#ff5c8a"));
      break;
    default:
      // A crescent as one path: the outer arc leaves a gap of 1.2 radians on the right, and the
      // second arc runs backwards around a circle shifted up and right, cutting out the inside.
      cairo_arc(cr, 110, 100, 44, 0.6, 0.6 + 2 * M_PI - 1.2);
      cairo_arc_negative(cr, 130, 88, 36, 0.6 + 2 * M_PI - 1.6, 0.9);
      SetRgb(cr, Hex("#27c4a0"));
      break;
  }
  cairo_fill(cr);
  cairo_restore(cr);
  SetRgb(cr, {1, 1, 1});
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 50);
  cairo_move_to(cr, 210, 100);
  cairo_show_text(cr, g.name);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 26);
  cairo_move_to(cr, 212, 140);
  cairo_show_text(cr, g.tagline);
  RoundedRect(cr, 470, 152, 150, 36, 18);
  SetRgb(cr, Hex("#ffffff"));
  cairo_fill(cr);
  SetRgb(cr, Shade(base, 0.7));
  // CentredText just adds outlines to the path, unlike cairo_show_text above, so the fill after it
  // makes the label visible. 545 is the button's middle, 470 + 150 / 2.
  CentredText(cr, "PLAY FREE", 545, 178, 20);
  cairo_fill(cr);
  SavePng(s, served + "/promo/banner" + std::to_string(i) + ".png");
}

void RenderNewsPicture(int i, int member, const std::string& served) {
  Rng rng(800 + uint64_t(i));
  Surface s = NewSurface(300, 300);
  Context c = NewContext(s);
  cairo_t* cr = c.get();
  // With no member to take a colour from, a group picture uses the article index: article 5 gets
  // member 5's theme.
  Background(cr, 300, 300, rng, ThemeColour(member < 0 ? i % kMembers : member));
  if (member >= 0) {
    Pose p;
    p.x = 150;
    p.y = 150;
    p.scale = 150;
    p.tilt = rng.Uniform(-8, 8);
    DrawPerson(cr, member, p, MemberOutfit(member, rng));
  } else {
    // Group picture: the seven members in two rows.
    for (int k = 0; k < kMembers; ++k) {
      // Members 0 to 2 stand behind at x = 75, 150 and 225, members 3 to 6 in front at 37.5,
      // 112.5, 187.5 and 262.5. Going in index order lets the larger front row cover the back one.
      const bool back = k < 3;
      Pose p;
      p.x = back ? 75 + k * 75 : 37.5 + (k - 3) * 75;
      p.y = back ? 120 : 200;
      p.scale = back ? 62 : 70;
      // Turns the gaze inwards; the member at exactly 150 looks left.
      p.gaze = (p.x < 150 ? 0.3 : -0.3);
      DrawPerson(cr, k, p, MemberOutfit(k, rng));
    }
  }
  WriteFileAtomic(served + "/news/n" + std::to_string(i) + ".jpg", EncodeJpeg(s.get(), 88));
}

void WritePromoList(const std::string& served) {
  // ordered_json writes keys in the order given, where plain json would sort them.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int i = 0; i < kPromoCount; ++i) {
    const PromoGame& g = kGames[i];
    list.push_back({{"AdCode", g.code},
                    {"ImageLink", std::string(kServer) + "/promo/banner" + std::to_string(i) + ".png"},
                    {"Android", std::string("https://play.example.com/store/apps/details?id=com.melopa.") + g.slug},
                    {"iOS", std::string("https://apps.example.com/app/") + g.slug + "/id" +
                                std::to_string(1000001 + i)}});
  }
  WriteFileAtomic(served + "/promo/list.json", list.dump(2) + "\n");
}

void WriteNews(const std::string& served) {
  const auto items = NewsItems();
  std::string rss =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<rss version=\"2.0\">\n<channel>\n"
      "<title>Melopa News</title>\n<link>" + std::string(kServer) + "/news/</link>\n"
      "<description>News about Vellora and Melopa games</description>\n";
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string n = std::to_string(i);
    const std::string link = std::string(kServer) + "/news/n" + n + ".html";
    const std::string pic = std::string(kServer) + "/news/n" + n + ".jpg";
    // CDATA lets the HTML tags stand unescaped inside the XML. The body goes in as it is, so it
    // must not contain the sequence that closes a CDATA section.
    rss += "<item>\n<title>" + XmlEscape(items[i].title) + "</title>\n<link>" + link +
           "</link>\n<description><![CDATA[<img src=\"" + pic +
           "?resize=150,150\" width=\"150\" height=\"150\" /><p>" + items[i].body +
           "</p>]]></description>\n</item>\n";
    const std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + XmlEscape(items[i].title) +
        "</title></head>\n<body style=\"font-family:sans-serif;max-width:40em;margin:2em auto\">\n"
        "<h1>" + XmlEscape(items[i].title) + "</h1>\n<img src=\"n" + n +
        ".jpg\" width=\"300\" height=\"300\" alt=\"\">\n<p>" + XmlEscape(items[i].body) +
        "</p>\n</body></html>\n";
    WriteFileAtomic(served + "/news/n" + n + ".html", html);
  }
  rss += "</channel>\n</rss>\n";
  WriteFileAtomic(served + "/news/feed.rss", rss);
}

}  // namespace

// The closures capture by value because served is a reference and items a local, and a job may run
// after both are gone.
void AddFeedJobs(const std::string& served, std::vector<Job>& jobs) {
  jobs.push_back({"promo list", [served] { WritePromoList(served); }});
  for (int i = 0; i < kPromoCount; ++i)
    jobs.push_back({"banner" + std::to_string(i), [served, i] { RenderBanner(i, served); }});
  jobs.push_back({"news feed", [served] { WriteNews(served); }});
  const auto items = NewsItems();
  for (int i = 0; i < kNewsCount; ++i)
    jobs.push_back({"news picture " + std::to_string(i),
                    [served, i, m = items[size_t(i)].member] { RenderNewsPicture(i, m, served); }});
}

}  // namespace art
