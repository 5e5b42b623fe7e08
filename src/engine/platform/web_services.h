// Browser forms of the mobile services: links open in a new tab, "save to
// gallery" downloads the photo, sharing uses the system share sheet where the
// browser has one (navigator.share with a file) and downloads otherwise.
#pragma once
#include <string>

#include "engine/platform/services.h"

namespace ve {

class Log;

class WebLinks final : public Links {
 public:
  explicit WebLinks(Log* log = nullptr) : log_(log) {}
  bool OpenInApp(const std::string& url) override { return OpenExternal(url); }
  bool OpenExternal(const std::string& url) override;

 private:
  Log* log_;
};

// The browser's downloads are the phone's gallery here.
class WebGallerySaver final : public GallerySaver {
 public:
  explicit WebGallerySaver(Log* log = nullptr) : log_(log) {}
  void Save(const Picture& picture, const std::string& file_name, DoneFn done) override;

 private:
  Log* log_;
};

class WebSharer final : public Sharer {
 public:
  explicit WebSharer(Log* log = nullptr) : log_(log) {}
  void Share(const Picture& picture, const std::string& file_name, const std::string& message,
             DoneFn done) override;

 private:
  Log* log_;
};

// Keeps the text (reads never need a permission prompt) and hands it to the
// system clipboard as well.
class WebClipboard final : public Clipboard {
 public:
  bool SetText(const std::string& text) override;
  std::string GetText() const override { return text_; }

 private:
  std::string text_;
};

struct WebServiceSet {
  explicit WebServiceSet(Log* log = nullptr) : links(log), gallery(log), sharer(log) {}
  WebLinks links;
  WebGallerySaver gallery;
  WebSharer sharer;
  WebClipboard clipboard;
};

}  // namespace ve
