// The privacy policy read inside the game: our own page from the content
// server, shown as text. Used where there is no in-app browser (the
// desktop); a failure says why and where the page is.
#pragma once
#include <string>

#include "engine/scene/component.h"

namespace ve {
class GameObject;
class Text;
}  // namespace ve

namespace vellora {

// The readable text of a small HTML page: tags dropped, blocks on their own
// lines, the common entities decoded. At most `max_bytes` of input are read.
std::string PolicyTextFromHtml(const std::string& html, size_t max_bytes = 64 * 1024);

class PolicyView : public ve::Component {
 public:
  ve::GameObject* myPanel = nullptr;
  ve::Text* body = nullptr;
  ve::GameObject* retry = nullptr;

  void Open(const std::string& url);
  void Close();
  bool IsOpen() const;
  void ClickRetry();
  bool loaded() const { return loaded_; }

 private:
  ve::Seq Fetch(std::string url);
  std::string url_;
  bool loaded_ = false;
};

}  // namespace vellora
