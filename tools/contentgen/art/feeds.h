// The promotion list (JSON) with its banners, and the news feed (RSS) with
// its pictures and article pages, all served by the content server.
#pragma once

#include <string>
#include <vector>

#include "gfx.h"

namespace art {

inline constexpr const char* kServer = "http://127.0.0.1:8642";
inline constexpr int kPromoCount = 4;
inline constexpr int kNewsCount = 6;

void AddFeedJobs(const std::string& served, std::vector<Job>& jobs);

}  // namespace art
