/*
 * Downloads an HTML page and shows it as plain text in a panel. Open shows the panel and starts
 * the Fetch sequence, which runs the page through PolicyTextFromHtml and puts the text, or the
 * error with the address, into the body. A success sets loaded_, so later opens show the text
 * already there; after a failure ClickRetry goes through Open again.
 */
#include "hub/policy_view.h"

#include <cctype>

#include "core/my_utils.h"
#include "engine/core/engine.h"
#include "engine/net/http.h"
#include "engine/ui/graphics.h"

namespace vellora {

std::string PolicyTextFromHtml(const std::string& html, size_t max_bytes) {
  const std::string in = html.substr(0, max_bytes);
  std::string out;
  bool skip = false;  // inside <head>, <script> or <style>
  for (size_t i = 0; i < in.size();) {
    if (in[i] == '<') {
      const size_t end = in.find('>', i);
      // A '<' with no closing '>', as when max_bytes cuts a tag in half, ends the parse and keeps
      // the text so far.
      if (end == std::string::npos) break;
      std::string tag;
      for (size_t k = i + 1; k < end && (std::isalnum(static_cast<unsigned char>(in[k])) || in[k] == '/'); ++k)
        tag.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(in[k]))));
      if (tag == "head" || tag == "script" || tag == "style") skip = true;
      if (tag == "/head" || tag == "/script" || tag == "/style") skip = false;
      const bool block = tag == "p" || tag == "/p" || tag == "br" || tag == "li" || tag == "/h1" || tag == "/h2" ||
                         tag == "/h3" || tag == "h1" || tag == "h2" || tag == "h3" || tag == "div" || tag == "/div";
      if (block && !out.empty() && out.back() != '\n') out.push_back('\n');
      // The end of a paragraph or heading leaves one blank line: two paragraphs "a" and "b" give
      // "a\n\nb", because the second opening tag finds a newline already there and adds none.
      if ((tag == "/p" || tag == "/h1" || tag == "/h2" || tag == "/h3") && out.size() > 1 &&
          out[out.size() - 2] != '\n')
        out.push_back('\n');
      i = end + 1;
      continue;
    }
    if (skip) {
      ++i;
      continue;
    }
    if (in[i] == '&') {
      static const struct {
        const char* name;
        char c;
      } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&nbsp;", ' '}};
      // The scan moves past a decoded entity, so "&amp;lt;" becomes "&lt;" and is not decoded
      // again. An entity not in the table is copied as it stands.
      bool done = false;
      for (const auto& en : kEntities) {
        const std::string n = en.name;
        if (in.compare(i, n.size(), n) == 0) {
          out.push_back(en.c);
          i += n.size();
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    const char c = in[i++];
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      // A run of white space becomes one space, and none at the start of a line.
      if (!out.empty() && out.back() != ' ' && out.back() != '\n') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  // Trim the ends.
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  size_t start = 0;
  while (start < out.size() && (out[start] == '\n' || out[start] == ' ')) ++start;
  return out.substr(start);
}

bool PolicyView::IsOpen() const { return myPanel && myPanel->activeSelf(); }

void PolicyView::Open(const std::string& url) {
  url_ = url;
  if (myPanel) myPanel->SetActive(true);
  if (loaded_) return;  // read once per visit of the hub
  StopSequence("Fetch");
  StartSequence("Fetch", Fetch(url_));
}

void PolicyView::Close() {
  StopSequence("Fetch");
  if (myPanel) myPanel->SetActive(false);
}

void PolicyView::ClickRetry() { Open(url_); }

// The url is taken by value because the coroutine outlives the call: its own copy stays valid
// across co_await even if Open changes url_.
ve::Seq PolicyView::Fetch(std::string url) {
  if (retry) retry->SetActive(false);
  if (body) body->SetText("Loading the privacy policy...");
  ve::Net* net = engine().Get<ve::Net>();
  std::string error = "no network";
  if (net) {
    ve::HttpRequest req = net->GetText(url);
    co_await req;
    if (req.Succeeded()) {
      const std::string text = PolicyTextFromHtml(req.Text());
      if (!text.empty()) {
        loaded_ = true;
        if (body) body->SetText(text);
        co_return;
      }
      // A page that yields no text counts as a failure, so loaded_ stays false and the next Open
      // fetches again.
      error = "the page was empty";
    } else {
      error = req.Error();
    }
  }
  engine().log().Warn("privacy policy not loaded: " + error);
  if (body) body->SetText("The privacy policy could not be loaded (" + error + ").\n\nIt is at " + url);
  if (retry) retry->SetActive(true);
}

}  // namespace vellora
