// Web addresses taken apart, for decisions that depend on where a link goes:
// whose site it is on, whether it is the content server's. Compare the
// parsed scheme, host and port, never a prefix of the text
// ("https://maker.example.org.evil.com/" does not start a visit to
// maker.example.org, whatever its first characters say).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ve {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets for IPv6
  int port = -1;       // the scheme's default when none is written (http 80, https 443)
  std::string rest;    // path, query and fragment as written ("" or starting with '/', '?' or '#')
};

// An absolute http or https address with a host; nullopt for anything else
// (other schemes, no host, a bad port, spaces, control or non-ASCII bytes).
std::optional<Url> ParseWebUrl(std::string_view text);
// Same scheme, host and port.
bool SameOrigin(const Url& a, const Url& b);
// True when `url` is a web address on the site `site` names (scheme, host, port).
bool IsOnSite(std::string_view url, std::string_view site);

}  // namespace ve
