// The browser toolchain's C++ library lacks floating-point to_chars and
// from_chars; these cover the forms the game uses (shortest float, fixed
// double), on top of the C library.
#pragma once
#ifdef __cplusplus
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace std {

inline to_chars_result to_chars(char* first, char* last, float v) {
  char buf[48];
  int n = 0;
  // The fewest digits that read back as the same float.
  for (int prec = 1; prec <= 9; ++prec) {
    n = std::snprintf(buf, sizeof buf, "%.*g", prec, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  if (n <= 0 || n > last - first) return {last, errc::value_too_large};
  std::memcpy(first, buf, static_cast<size_t>(n));
  return {first + n, errc()};
}

inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format fmt = chars_format::general) {
  // Fixed notation only: [-]digits[.digits]; general also takes an exponent.
  const char* p = first;
  if (p < last && *p == '-') ++p;
  const char* digits = p;
  while (p < last && *p >= '0' && *p <= '9') ++p;
  if (p < last && *p == '.') {
    ++p;
    while (p < last && *p >= '0' && *p <= '9') ++p;
  }
  if (p == digits || (p == digits + 1 && *digits == '.')) return {first, errc::invalid_argument};
  if (fmt != chars_format::fixed && p < last && (*p == 'e' || *p == 'E')) {
    const char* e = p + 1;
    if (e < last && (*e == '-' || *e == '+')) ++e;
    const char* ed = e;
    while (e < last && *e >= '0' && *e <= '9') ++e;
    if (e > ed) p = e;
  }
  char buf[128];
  const size_t n = static_cast<size_t>(p - first);
  if (n >= sizeof buf) return {first, errc::result_out_of_range};
  std::memcpy(buf, first, n);
  buf[n] = 0;
  value = std::strtod(buf, nullptr);
  return {p, errc()};
}

}  // namespace std
#endif
