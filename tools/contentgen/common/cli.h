// The generators' shared command line: --res DIR --served DIR [--only LIST]
// [--jobs N] [--help], plus flags of their own. A bad argument prints the
// usage and exits with 2.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

namespace contentgen {

struct CommonOptions {
  std::string res, served;
  std::set<std::string> only;  // empty: everything
  unsigned jobs = 0;           // 0: one per core
};

// `own(flag, value)` takes a flag the generator adds (value() reads its
// argument) and returns false when it does not know it.
using OwnFlag = std::function<bool(const std::string& flag, const std::function<std::string()>& value)>;

[[noreturn]] inline void Usage(const char* program, const char* usage, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n%s", program, why.c_str(), usage);
  std::exit(2);
}

// `known(name)` checks each --only entry.
inline CommonOptions ParseCommon(int argc, char** argv, const char* program, const char* usage, const OwnFlag& own,
                                 const std::function<bool(const std::string&)>& known = {}) {
  CommonOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const std::function<std::string()> value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(program, usage, "missing value after " + a);
      return argv[++i];
    };
    if (a == "--res") {
      o.res = value();
    } else if (a == "--served") {
      o.served = value();
    } else if (a == "--jobs") {
      const std::string v = value();
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || n < 1 || n > 256) Usage(program, usage, "--jobs needs a number from 1 to 256");
      o.jobs = static_cast<unsigned>(n);
    } else if (a == "--only") {
      const std::string list = value();
      size_t p = 0;
      while (p <= list.size()) {
        size_t q = list.find(',', p);
        if (q == std::string::npos) q = list.size();
        if (q > p) {
          std::string item = list.substr(p, q - p);
          if (known && !known(item)) Usage(program, usage, "unknown item " + item);
          o.only.insert(std::move(item));
        }
        p = q + 1;
      }
    } else if (a == "--help" || a == "-h") {
      Usage(program, usage, "help");
    } else if (!own || !own(a, value)) {
      Usage(program, usage, "unknown argument " + a);
    }
  }
  if (o.res.empty() || o.served.empty()) Usage(program, usage, "--res and --served are required");
  return o;
}

}  // namespace contentgen
