/*
 * Splits a web address into scheme, host, port and remainder, and compares addresses by those
 * parts. ParseWebUrl does all the checking and normalising: lower case, no trailing host dots, a
 * default port filled in. SameOrigin can therefore compare fields directly, and IsOnSite parses
 * both texts before asking it. No state is kept between calls.
 */
#include "engine/platform/url.h"

#include <algorithm>
#include <cctype>

namespace ve {

namespace {
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool HostChar(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; }
}  // namespace

std::optional<Url> ParseWebUrl(std::string_view text) {
  if (text.empty() || text.size() > 8192) return std::nullopt;
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  Url u;
  u.scheme = Lower(text.substr(0, colon));
  if (u.scheme != "http" && u.scheme != "https") return std::nullopt;
  if (text.substr(colon, 3) != "://") return std::nullopt;
  const size_t start = colon + 3;
  // find_first_of returns npos, the largest size_t, when no delimiter follows; min turns that into
  // the end of the text.
  const size_t end = std::min(text.find_first_of("/?#", start), text.size());
  std::string_view auth = text.substr(start, end - start);
  u.rest = std::string(text.substr(end));
  // Whatever comes before the last '@' is a user name, never the host.
  if (const size_t at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
  std::string_view host = auth, port;
  // An IPv6 host contains colons itself, so its port is looked for only after the closing bracket.
  if (!auth.empty() && auth[0] == '[') {
    const size_t close = auth.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = auth.substr(1, close - 1);
    std::string_view after = auth.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
    for (unsigned char c : host)
      if (!std::isxdigit(c) && c != ':' && c != '.') return std::nullopt;
  } else {
    if (const size_t c = auth.rfind(':'); c != std::string_view::npos) {
      host = auth.substr(0, c);
      port = auth.substr(c + 1);
    }
    for (unsigned char c : host)
      if (!HostChar(c)) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  u.host = Lower(host);
  while (!u.host.empty() && u.host.back() == '.') u.host.pop_back();  // "example.org." is example.org
  if (u.host.empty()) return std::nullopt;
  if (port.empty()) {
    u.port = u.scheme == "https" ? 443 : 80;
  } else {
    // Five digits at most keep p within 99999, so the sum cannot overflow before the range check.
    if (port.size() > 5) return std::nullopt;
    int p = 0;
    for (unsigned char c : port) {
      if (!std::isdigit(c)) return std::nullopt;
      p = p * 10 + (c - '0');
    }
    if (p < 1 || p > 65535) return std::nullopt;
    u.port = p;
  }
  return u;
}

bool SameOrigin(const Url& a, const Url& b) { return a.scheme == b.scheme && a.host == b.host && a.port == b.port; }

// An address that does not parse matches nothing, not even an identical text.
bool IsOnSite(std::string_view url, std::string_view site) {
  const auto u = ParseWebUrl(url);
  const auto s = ParseWebUrl(site);
  return u && s && SameOrigin(*u, *s);
}

}  // namespace ve
