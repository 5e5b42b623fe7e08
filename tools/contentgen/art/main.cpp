// contentgen-art: draws every picture of the game and the content server.
//
//   contentgen-art --res DIR --served DIR [--report FILE] [--only LIST] [--jobs N]
//
// LIST is a comma-separated choice of: puzzle, rewards, gallery, members, ui,
// feeds (default: all), and icons (the browser build's home-screen icons into
// the --res folder, only when named). The output depends on nothing but this program, so two
// runs write the same bytes whatever the number of jobs.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/cli.h"
#include "content/puzzle_levels.h"
#include "content/texts.h"
#include "feeds.h"
#include "scenes.h"
#include "ui.h"

namespace {

const char* const kGroups[] = {"puzzle", "rewards", "gallery", "members", "ui", "feeds", "icons"};

struct Options : contentgen::CommonOptions {
  std::string report;
};

constexpr const char* kUsage =
    "usage: contentgen-art --res DIR --served DIR [--report FILE] [--only LIST] [--jobs N]\n"
    "  LIST: comma-separated puzzle, rewards, gallery, members, ui, feeds, icons\n";

Options Parse(int argc, char** argv) {
  Options o;
  auto known = [](const std::string& g) {
    for (const char* k : kGroups)
      if (g == k) return true;
    return false;
  };
  static_cast<contentgen::CommonOptions&>(o) = contentgen::ParseCommon(
      argc, argv, "contentgen-art", kUsage,
      [&o](const std::string& a, const std::function<std::string()>& value) {
        if (a != "--report") return false;
        o.report = value();
        return true;
      },
      known);
  return o;
}

std::string Fixed(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

// The report is for tests in the build tree: where each photo's parts are,
// in the puzzle's canvas units.
std::string ReportJson(const std::vector<art::PuzzlePhotoReport>& photos) {
  nlohmann::ordered_json j;
  j["photoSize"] = {art::kPhotoW, art::kPhotoH};
  j["canvasSize"] = {content::kPuzzleCanvasWidth, content::kPuzzleCanvasHeight};
  auto& arr = j["photos"] = nlohmann::ordered_json::array();
  for (const auto& p : photos) {
    nlohmann::ordered_json e;
    e["photo"] = p.photo;
    e["member"] = p.member;
    e["name"] = std::string(content::kMembers[p.member]);
    e["level"] = p.level;
    e["windowPart"] = p.windowPart < 0 ? "" : art::PartName(art::Part(p.windowPart));
    auto& parts = e["parts"] = nlohmann::ordered_json::array();
    for (const auto& b : p.parts) {
      // Rounded so that the report is byte-stable and readable.
      parts.push_back({{"part", art::PartName(b.part)},
                       {"x", std::stod(Fixed(b.x))},
                       {"y", std::stod(Fixed(b.y))},
                       {"w", std::stod(Fixed(b.w))},
                       {"h", std::stod(Fixed(b.h))},
                       {"angle", std::stod(Fixed(b.angle))}});
    }
    arr.push_back(std::move(e));
  }
  return j.dump(1) + "\n";
}

std::string Lines(const std::vector<std::string>& lines) {
  // No newline after the last line: the game reads one entry per line.
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) s += '\n';
    s += lines[i];
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  auto want = [&](const char* g) { return o.only.empty() || o.only.count(g) > 0; };
  const bool icons = o.only.count("icons") > 0;

  std::vector<art::Job> jobs;
  std::vector<art::PuzzlePhotoReport> photos(content::kPuzzlePhotoCount);
  if (want("puzzle")) {
    for (int n = 0; n < content::kPuzzlePhotoCount; ++n)
      jobs.push_back({"pz" + std::to_string(n),
                      [&, n] { photos[size_t(n)] = art::RenderPuzzlePhoto(n, o.served); }});
    jobs.push_back({"PuzzleAnswer", [&] {
                      std::vector<std::string> names;
                      for (int n = 0; n < content::kPuzzlePhotoCount; ++n)
                        names.emplace_back(content::kMembers[art::PuzzlePhotoMember(n)]);
                      art::WriteFileAtomic(o.res + "/PuzzleAnswer.txt", Lines(names));
                    }});
  }
  if (want("rewards"))
    for (int n = 0; n < content::kRewardCount; ++n)
      jobs.push_back({"rw" + std::to_string(n), [&, n] { art::RenderReward(n, o.served); }});
  if (want("gallery")) {
    for (int n = 0; n < art::kGalleryCount; ++n)
      jobs.push_back({"glr_" + std::to_string(n), [&, n] { art::RenderGalleryPhoto(n, o.served); }});
    jobs.push_back({"gallery count", [&] {
                      art::WriteFileAtomic(o.served + "/vellora/gallery/count.txt",
                                           std::to_string(art::kGalleryCount) + "\n");
                    }});
  }
  if (want("members"))
    for (int m = 0; m < art::kMembers; ++m)
      jobs.push_back({"m" + std::to_string(m), [&, m] { art::RenderMemberPicture(m, o.res); }});
  if (want("ui")) art::AddUiJobs(o.res, jobs);
  if (want("feeds")) art::AddFeedJobs(o.served, jobs);
  if (icons) art::AddAppIconJobs(o.res, jobs);

  // Font lookup on the main thread first, so that the workers find the
  // font cache ready.
  {
    art::Surface s = art::NewSurface(8, 8);
    art::Context c = art::NewContext(s);
    art::TextWidth(c.get(), "V", 10);
  }

  const int workers = o.jobs > 0 ? int(o.jobs) : int(std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<size_t> next{0};
  std::mutex errMutex;
  std::vector<std::string> errors;
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      try {
        jobs[i].run();
      } catch (const std::exception& e) {
        std::lock_guard lock(errMutex);
        errors.push_back(jobs[i].name + ": " + e.what());
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < workers; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();

  if (!errors.empty()) {
    for (const auto& e : errors) std::fprintf(stderr, "contentgen-art: %s\n", e.c_str());
    return 1;
  }
  if (want("puzzle") && !o.report.empty()) {
    try {
      art::WriteFileAtomic(o.report, ReportJson(photos));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "contentgen-art: %s\n", e.what());
      return 1;
    }
  }
  std::printf("contentgen-art: %zu pictures and files written\n", jobs.size());
  return 0;
}
