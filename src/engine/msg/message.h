// Named messages: a call by name with zero or one argument.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace ve {

using MsgArg = std::variant<std::monostate, bool, int, float, std::string>;

// Converts an argument to the handler's parameter type; false when it cannot.
template <class T>
bool ConvertMsgArg(const MsgArg& a, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (auto* s = std::get_if<std::string>(&a)) { out = *s; return true; }
    return false;
  } else {
    if (auto* v = std::get_if<T>(&a)) { out = *v; return true; }
    if (auto* b = std::get_if<bool>(&a)) { out = static_cast<T>(*b); return true; }
    if (auto* i = std::get_if<int>(&a)) { out = static_cast<T>(*i); return true; }
    if (auto* f = std::get_if<float>(&a)) { out = static_cast<T>(*f); return true; }
    return false;
  }
}

struct MsgHandler {
  std::string name;
  std::function<void(const MsgArg&)> fn;
};

}  // namespace ve
