#include "core/randomize_global.h"

#include <algorithm>
#include <utility>

#include "engine/core/engine.h"

namespace vellora {

namespace {
ve::Random& Source() {
  if (ve::Engine* e = ve::Engine::Current()) return e->random();
  static ve::Random fallback;
  return fallback;
}

template <class T>
void SingleCycle(std::vector<T>& v) {
  ve::Random& r = Source();
  for (size_t i = v.size(); i-- > 1;) {
    const size_t j = static_cast<size_t>(r.Range(0, static_cast<int>(i)));  // 0 .. i-1
    std::swap(v[i], v[j]);
  }
}
// Strings a list gave up when it shrank, kept with their buffers for the
// next list that grows (a title held by two songs makes one question's list
// shorter than the next one's).
thread_local std::vector<std::string> t_spare;

// Sizes out to n strings that can each hold `longest` bytes: shuffles swap
// buffers between slots, so every slot gets the largest size once and is
// never grown again.
void SizeSlots(std::vector<std::string>& out, size_t n, size_t longest) {
  while (out.size() > n) {
    t_spare.push_back(std::move(out.back()));
    out.pop_back();
  }
  while (out.size() < n) {
    if (t_spare.empty()) {
      out.emplace_back();
    } else {
      out.push_back(std::move(t_spare.back()));
      t_spare.pop_back();
    }
  }
  for (std::string& s : out) s.reserve(longest);
}
}  // namespace

std::vector<int> RandomizeGlobal::CreatAnSimpleIntArray(int theLength) {
  std::vector<int> v(theLength > 0 ? theLength : 0);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>(i);
  return v;
}

std::vector<int>& RandomizeGlobal::ShuffleInt(std::vector<int>& a) {
  SingleCycle(a);
  return a;
}
std::vector<std::string>& RandomizeGlobal::shuffleStringArray(std::vector<std::string>& a) {
  SingleCycle(a);
  return a;
}
std::vector<int> RandomizeGlobal::ShuffleListInt(const std::vector<int>& l) {
  std::vector<int> c = l;
  SingleCycle(c);
  return c;
}
std::vector<std::string> RandomizeGlobal::shuffleListString(const std::vector<std::string>& l) {
  std::vector<std::string> c = l;
  SingleCycle(c);
  return c;
}

void RandomizeGlobal::shuffleListStringInto(const std::vector<std::string>& l, std::vector<std::string>& out) {
  if (&l != &out) {
    size_t longest = 0;
    for (const std::string& t : l) longest = std::max(longest, t.size());
    SizeSlots(out, l.size(), longest);
    for (size_t i = 0; i < l.size(); ++i) out[i].assign(l[i]);
  }
  SingleCycle(out);
}

void RandomizeGlobal::ShuffleListIntInto(const std::vector<int>& l, std::vector<int>& out) {
  if (&l != &out) out.assign(l.begin(), l.end());
  SingleCycle(out);
}

void RandomizeGlobal::Reserve(std::vector<std::string>& out, size_t n, const std::vector<std::string>& titles) {
  size_t longest = 0;
  for (const std::string& t : titles) longest = std::max(longest, t.size());
  // The spare list takes every slot a list may give up, without growing.
  if (t_spare.capacity() < t_spare.size() + n) t_spare.reserve(t_spare.size() + n);
  out.reserve(n);
  SizeSlots(out, n, longest);
}

void RandomizeGlobal::OthersInto(const std::vector<std::string>& titles, const std::string& except,
                                 std::vector<std::string>& out) {
  size_t n = 0, longest = 0;
  for (const std::string& t : titles)
    if (t != except) {
      ++n;
      longest = std::max(longest, t.size());
    }
  SizeSlots(out, n, longest);
  size_t k = 0;
  for (const std::string& t : titles)
    if (t != except) out[k++].assign(t);
}

void RandomizeGlobal::ListInto(std::vector<std::string>& out, const std::string& first,
                               const std::vector<std::string>& rest, size_t from, size_t count) {
  const size_t take = from < rest.size() ? std::min(count, rest.size() - from) : 0;
  size_t longest = first.size();
  for (size_t i = 0; i < take; ++i) longest = std::max(longest, rest[from + i].size());
  SizeSlots(out, take + 1, longest);
  out[0].assign(first);
  for (size_t i = 0; i < take; ++i) out[i + 1].assign(rest[from + i]);
}

}  // namespace vellora
