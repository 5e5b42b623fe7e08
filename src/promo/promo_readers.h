// Readers of the maker's game list (JSON) and news feed (RSS), kept apart
// from the component so they can be checked and fuzzed on their own. Both
// are outside input: false (and nothing filled) for anything that is not
// the expected shape.
#pragma once
#include <string>
#include <vector>

namespace vellora {

struct NewsArticle {
  std::string title, link, thumb;
};

struct CrossEntry {
  std::string code, image, android, ios;
};
bool ParsePromoList(const std::string& text, std::vector<CrossEntry>& out);
bool ParseNewsFeed(const std::string& text, std::vector<NewsArticle>& out);
// The picture address cut out of an article's description ("" when none).
std::string ThumbFromDescription(const std::string& description);

}  // namespace vellora
