#include "core/randomize_global.h"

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

}  // namespace vellora
