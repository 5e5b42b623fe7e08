// contentgen-sound: makes every generated sound resource of the game.
//
//   contentgen-sound --res DIR --served DIR [--only LIST] [--jobs N] [--quiet]
//
// LIST is a comma-separated list of resource names: Song/m<n>, Beats/ftb<n>
// (the served song and its packaged beat map), Music/<name>, Sfx/<name>,
// RewardLinks.
// Output is byte-identical from run to run: every random draw is seeded.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/cli.h"
#include "compose.h"
#include "content/texts.h"
#include "encode.h"
#include "sfx.h"

namespace {

// Renders and writes each sound resource as a separate job. The full job list is built first and
// cut down to the names in --only, then a pool of threads works through it. The threads share a
// counter that hands out list positions and an error list behind a mutex. Each job renders its
// audio in memory, encodes it and writes it out, so jobs need nothing from one another. A job that
// throws is recorded while the rest carry on, and the process then exits with 1.
struct Job {
  enum Kind { Song, Beat, Music, Sfx, Links } kind;
  int index = 0;
  std::string name;  // music or sfx name
};

struct Options : contentgen::CommonOptions {
  bool quiet = false;
};

constexpr const char* kUsage =
    "usage: contentgen-sound --res DIR --served DIR [--only LIST] [--jobs N] [--quiet]\n"
    "  LIST: comma-separated Song/m<n>, Beats/ftb<n>, Music/<name>, Sfx/<name>, RewardLinks\n";

[[noreturn]] void usage(const char* why) { contentgen::Usage("contentgen-sound", kUsage, why); }

Options parse(int argc, char** argv) {
  Options o;
  // Assigns only the base part of o, so a quiet flag set by the callback during parsing survives.
  // The callback returns false for any argument it does not handle.
  static_cast<contentgen::CommonOptions&>(o) =
      contentgen::ParseCommon(argc, argv, "contentgen-sound", kUsage, [&o](const std::string& a, const auto&) {
        if (a == "--quiet") o.quiet = true;
        else return false;
        return true;
      });
  return o;
}

std::vector<Job> allJobs() {
  std::vector<Job> jobs;
  // Longest first, so the threads finish together.
  for (int i = 0; i < content::kBeatSongCount; ++i) jobs.push_back({Job::Beat, i, {}});
  for (const auto& n : snd::musicNames()) jobs.push_back({Job::Music, 0, n});
  for (int i = 0; i < content::kSongCount; ++i) jobs.push_back({Job::Song, i, {}});
  for (const auto& n : snd::sfxNames()) jobs.push_back({Job::Sfx, 0, n});
  jobs.push_back({Job::Links, 0, {}});
  return jobs;
}

// These names are what --only is matched against and what prefixes a job's error, so they have to
// agree with the usage text. One name can stand for two files: Beats/ftb3 covers both the song and
// its tap times.
std::string resourceName(const Job& j) {
  switch (j.kind) {
    case Job::Song: return "Song/m" + std::to_string(j.index);
    case Job::Beat: return "Beats/ftb" + std::to_string(j.index);
    case Job::Music: return "Music/" + j.name;
    case Job::Sfx: return "Sfx/" + j.name;
    case Job::Links: return "RewardLinks";
  }
  // Reached only if kind holds a value outside the enum.
  return {};
}

std::string beatMapText(const std::vector<long>& taps) {
  // One time per line, seconds from the first decoded sample. No newline
  // after the last entry: a reader that splits on '\n' gets no empty entry.
  std::string s;
  char buf[32];
  for (size_t i = 0; i < taps.size(); ++i) {
    // Sample index to seconds, rounded to the millisecond: 66150 / 44100 gives "1.500".
    std::snprintf(buf, sizeof buf, "%.3f", double(taps[i]) / snd::kSongRate);
    if (i) s += '\n';
    s += buf;
  }
  return s;
}

// Called from several threads at once. Failures leave as exceptions for the worker loop to record.
void run(const Job& j, const Options& o) {
  switch (j.kind) {
    case Job::Song: {
      auto song = snd::renderQuizSong(j.index);
      snd::writeFileAtomic(o.res + "/Song/m" + std::to_string(j.index) + ".mp3",
                           snd::encodeMp3(song.pcm, int(snd::kSongRate), 128));
      break;
    }
    case Job::Beat: {
      auto song = snd::renderBeatSong(j.index);
      const std::string n = std::to_string(j.index);
      // If this throws, the tap times below are not written.
      snd::writeFileAtomic(o.served + "/vellora/Beats/ftb" + n + ".mp3",
                           snd::encodeMp3(song.pcm, int(snd::kSongRate), 128));
      snd::writeFileAtomic(o.res + "/Beats/ftb" + n + "time.txt", beatMapText(song.taps));
      break;
    }
    case Job::Music:
      snd::writeFileAtomic(o.res + "/Music/" + j.name + ".mp3",
                           snd::encodeMp3Loop(snd::renderMusicLoop(j.name), int(snd::kSongRate), 128));
      break;
    case Job::Sfx:
      snd::writeFileAtomic(o.res + "/Sfx/" + j.name + ".wav",
                           snd::encodeWav(snd::renderSfx(j.name), snd::kSfxRate));
      break;
    case Job::Links: {
      std::string s;
      for (int i = 0; i < content::kRewardCount; ++i) {
        if (i) s += '\n';
        s += "http://127.0.0.1:8642/vellora/rewards/rw" + std::to_string(i) + ".jpg";
      }
      snd::writeFileAtomic(o.res + "/RewardLinks.txt", s);
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto t0 = std::chrono::steady_clock::now();
  Options o = parse(argc, argv);

  std::vector<Job> jobs = allJobs();
  if (!o.only.empty()) {
    std::set<std::string> known;
    for (const Job& j : jobs) known.insert(resourceName(j));
    // A mistyped name ends the run here, before anything is rendered.
    for (const auto& n : o.only)
      if (!known.count(n)) usage(("unknown resource in --only: " + n).c_str());
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                              [&](const Job& j) { return !o.only.count(resourceName(j)); }),
               jobs.end());
  }

  // hardware_concurrency may return 0 when the count is unknown, hence the floor of two.
  unsigned n = o.jobs ? o.jobs : std::max(2u, std::thread::hardware_concurrency());
  // No more threads than jobs, but at least one: 8 threads for 3 jobs become 3.
  n = std::min<unsigned>(n, unsigned(std::max<size_t>(1, jobs.size())));
  std::atomic<size_t> next{0};
  std::mutex errMu;
  std::vector<std::string> errors;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < n; ++t)
    pool.emplace_back([&] {
      // fetch_add returns the old value, so each index goes to exactly one thread. The list must
      // not change while the pool runs, as it is read without a lock.
      for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
        // An exception escaping a thread's function would terminate the whole process.
        try {
          run(jobs[i], o);
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> lk(errMu);
          errors.push_back(resourceName(jobs[i]) + ": " + e.what());
        }
      }
    });
  // After the joins no worker can touch errors, so it is read below without the mutex.
  for (auto& t : pool) t.join();

  if (!errors.empty()) {
    for (const auto& e : errors) std::fprintf(stderr, "contentgen-sound: %s\n", e.c_str());
    return 1;
  }
  if (!o.quiet) {
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("contentgen-sound: %zu resources in %.1f s on %u threads\n", jobs.size(), s, n);
  }
  return 0;
}
