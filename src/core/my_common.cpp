#include "core/my_common.h"

#include "content/texts.h"
#include "engine/core/engine.h"

namespace vellora {

namespace {
template <size_t N>
std::vector<std::string> ToVector(const std::string_view (&table)[N]) {
  return std::vector<std::string>(std::begin(table), std::end(table));
}
}  // namespace

const std::vector<std::string>& MyCommon::_Members() {
  static const auto v = ToVector(content::kMembers);
  return v;
}
const std::vector<std::string>& MyCommon::SongList() {
  static const auto v = ToVector(content::kSongTitles);
  return v;
}
const std::vector<std::string>& MyCommon::_ListGameNames() {
  // Rebuilt when a row was added or dropped since (a test's stand-in game).
  static std::vector<std::string> v;
  const auto games = content::Games();
  if (v.size() != games.size()) {
    v.clear();
    for (const content::GameRow& g : games) v.emplace_back(g.name);
  }
  return v;
}

MyCommon& MyCommon::Get() {
  if (ve::Engine* e = ve::Engine::Current())
    if (MyCommon* s = e->Get<MyCommon>()) return *s;
  // Engine tests without an app share one run.
  static MyCommon fallback;
  return fallback;
}

}  // namespace vellora
