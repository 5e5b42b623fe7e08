// What both forms of Net (libcurl's in http.cpp, the browser's fetch in
// http_web.cpp) share: the request calls and the log.
#include <cstdio>

#include "engine/core/log.h"
#include "engine/net/http.h"

namespace ve {

using detail::kBytes;
using detail::kFile;
using detail::kText;

// Failed requests are expected (players go offline); the caller shows the
// alert, the log only keeps a trace.
void Net::Error(std::string_view msg) {
  if (log_) {
    log_->Warn(msg);
  } else {
    std::fprintf(stderr, "[warn] %.*s\n", static_cast<int>(msg.size()), msg.data());
  }
}

HttpRequest Net::GetText(const std::string& url) { return Start(kText, url, ""); }
HttpRequest Net::GetBytes(const std::string& url) { return Start(kBytes, url, ""); }
HttpRequest Net::GetFile(const std::string& url, const std::string& path) { return Start(kFile, url, path); }
HttpRequest Net::PostForm(const std::string& url, const std::string& body) { return Start(kText, url, "", &body); }

}  // namespace ve
