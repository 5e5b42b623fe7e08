/*
 * Turns a downloaded JSON game list and an XML news feed into vectors of entries. Both parsers are
 * all-or-nothing: they clear the caller's vector, fill a local list and move it out only once
 * every entry has been read, so a false return leaves the output empty. The feed's tree is checked
 * for depth, document type and root before its items are read; their text is then decoded, and the
 * thumbnail address is cut out of the description.
 */
#include "promo/promo_readers.h"

#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

namespace vellora {

bool ParsePromoList(const std::string& text, std::vector<CrossEntry>& out) {
  out.clear();
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Malformed text gives a discarded value, which is not an array, so it leaves here too.
  if (!doc.is_array() || doc.empty()) return false;
  std::vector<CrossEntry> list;
  for (const auto& it : doc) {
    if (!it.is_object()) return false;
    // A missing key or a value that is not a string refuses the whole list; an empty string
    // passes.
    auto str = [&](const char* k, std::string& dst) {
      auto f = it.find(k);
      if (f == it.end() || !f->is_string()) return false;
      dst = f->get<std::string>();
      return true;
    };
    CrossEntry e;
    if (!str("AdCode", e.code) || !str("ImageLink", e.image) || !str("Android", e.android) || !str("iOS", e.ios))
      return false;
    list.push_back(std::move(e));
  }
  out = std::move(list);
  return true;
}

namespace {

// Expects cp of at most 0x10FFFF, which DecodeText ensures. For example 0xE9 takes two bytes: 0xC0
// | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& s, unsigned long cp) {
  if (cp < 0x80) s += char(cp);
  else if (cp < 0x800) { s += char(0xC0 | (cp >> 6)); s += char(0x80 | (cp & 0x3F)); }
  else if (cp < 0x10000) { s += char(0xE0 | (cp >> 12)); s += char(0x80 | ((cp >> 6) & 0x3F)); s += char(0x80 | (cp & 0x3F)); }
  else { s += char(0xF0 | (cp >> 18)); s += char(0x80 | ((cp >> 12) & 0x3F)); s += char(0x80 | ((cp >> 6) & 0x3F)); s += char(0x80 | (cp & 0x3F)); }
}

// The feed is outside input: no document type (so no entity it declares),
// only the five named entities and character references, a bounded depth.
constexpr int kMaxFeedDepth = 64;

// Text with its references decoded; false for an entity the feed may not use.
bool DecodeText(std::string_view raw, std::string& out) {
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    const size_t semi = raw.find(';', i);
    // A bare & fails here, as does a reference with more than 11 characters before its semicolon.
    if (semi == std::string_view::npos || semi - i > 12) return false;
    const std::string ent(raw.substr(i + 1, semi - i - 1));
    if (ent == "amp") out += '&';
    else if (ent == "lt") out += '<';
    else if (ent == "gt") out += '>';
    else if (ent == "quot") out += '"';
    else if (ent == "apos") out += '\'';
    else if (ent.size() > 1 && ent[0] == '#') {
      char* endp = nullptr;
      const bool hex = ent[1] == 'x' || ent[1] == 'X';
      const unsigned long cp = std::strtoul(ent.c_str() + (hex ? 2 : 1), &endp, hex ? 16 : 10);
      // Refuses trailing junk, a reference without digits, zero and values beyond the Unicode
      // range.
      if (!endp || *endp || endp == ent.c_str() + (hex ? 2 : 1) || cp == 0 || cp > 0x10FFFF) return false;
      AppendUtf8(out, cp);
    } else {
      return false;
    }
    // Resuming after the semicolon keeps decoded output from being decoded again: &amp;lt; becomes
    // &lt; and stays so.
    i = semi;
  }
  return true;
}

// An element's text: its text pieces decoded, its CDATA as it stands.
bool TextOf(const pugi::xml_node& n, std::string& out) {
  out.clear();
  for (const pugi::xml_node& k : n.children()) {
    if (k.type() == pugi::node_pcdata) {
      if (!DecodeText(k.value(), out)) return false;
    } else if (k.type() == pugi::node_cdata) {
      out += k.value();
    }
  }
  return true;
}

struct DepthCheck : pugi::xml_tree_walker {
  bool too_deep = false;
  bool for_each(pugi::xml_node&) override {
    // Top-level nodes have depth 0, so depths 0 to 63 pass.
    if (depth() >= kMaxFeedDepth) {
      too_deep = true;
      return false;
    }
    return true;
  }
};

}  // namespace

// Takes the first match of each marker: in src="a.png?resize=150" start is 5 and end is 10, giving
// a.png. Without both markers in that order the result is empty, which ParseNewsFeed accepts.
std::string ThumbFromDescription(const std::string& d) {
  size_t src = d.find("src=");
  size_t end = d.find("?resize=150");
  if (src == std::string::npos || end == std::string::npos) return {};
  size_t start = src + 4 + 1;  // past "src=" and its opening quote
  if (end <= start) return {};
  return d.substr(start, end - start);
}

bool ParseNewsFeed(const std::string& text, std::vector<NewsArticle>& out) {
  out.clear();
  pugi::xml_document doc;
  // References are left as written (checked in DecodeText); the document
  // type is kept in the tree only to refuse it.
  const unsigned flags = (pugi::parse_default | pugi::parse_doctype) & ~pugi::parse_escapes;
  if (!doc.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8)) return false;
  DepthCheck depth;
  doc.traverse(depth);
  if (depth.too_deep) return false;
  int roots = 0;
  for (const pugi::xml_node& n : doc.children()) {
    if (n.type() == pugi::node_doctype) return false;
    if (n.type() == pugi::node_element) ++roots;
  }
  // The parser itself tolerates several top-level elements, so the count is checked here.
  if (roots != 1) return false;
  const pugi::xml_node channel = doc.child("rss").child("channel");
  if (!channel) return false;
  std::vector<NewsArticle> list;
  for (const pugi::xml_node& it : channel.children("item")) {
    const pugi::xml_node t = it.child("title"), l = it.child("link"), d = it.child("description");
    NewsArticle a;
    std::string desc;
    if (!t || !l || !d || !TextOf(t, a.title) || !TextOf(l, a.link) || !TextOf(d, desc)) return false;
    a.thumb = ThumbFromDescription(desc);
    list.push_back(std::move(a));
  }
  if (list.empty()) return false;
  out = std::move(list);
  return true;
}

}  // namespace vellora
