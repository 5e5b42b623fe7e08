/*
 * Carries out links, saving, sharing and copying through small JavaScript functions called from
 * C++. Pictures are first turned into JPEG bytes, then offered as a download or handed to the
 * browser's share sheet. A share finishes later: its callback waits in PendingShares under an id
 * until JavaScript calls vellora_web_share_done with that id. The other paths report before they
 * return.
 */
#include "engine/platform/web_services.h"

#include <emscripten/emscripten.h>

#include <memory>
#include <unordered_map>

#include "engine/core/log.h"

namespace ve {

namespace {

EM_JS(int, ve_web_open_tab, (const char* url), {
  var w = window.open(UTF8ToString(url), '_blank', 'noopener,noreferrer');
  // noopener makes window.open return null even when the tab opened.
  return 1;
});

// Offers the bytes as a file download through a temporary object URL.
EM_JS(int, ve_web_download, (const uint8_t* data, int len, const char* name), {
  try {
    // slice copies the bytes out of the WebAssembly heap, so the caller may free its vector as
    // soon as this returns.
    var blob = new Blob([HEAPU8.slice(data, data + len)], {type: 'image/jpeg'});
    var a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = UTF8ToString(name);
    document.body.appendChild(a);
    a.click();
    // click only starts the download; the delay gives the browser time to read the object URL
    // before it is revoked.
    setTimeout(function() { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
    if (Module.onVelloraDownload) Module.onVelloraDownload(a.download, len);
    return 1;
  } catch (e) {
    console.warn('download failed: ' + e);
    return 0;
  }
});

// Starts a share; the outcome comes back through vellora_web_share_done(id, ok, reason).
EM_JS(int, ve_web_share, (int id, const uint8_t* data, int len, const char* name, const char* text), {
  var file = new File([HEAPU8.slice(data, data + len)], UTF8ToString(name), {type: 'image/jpeg'});
  var msg = UTF8ToString(text);
  var nav = navigator;
  if (!nav.share || !nav.canShare || !nav.canShare({files: [file]})) return 0;
  nav.share({files: [file], text: msg}).then(function() {
    // Result codes are 1 for shared, 2 for a sheet the player closed and 0 for a failure.
    Module.ccall('vellora_web_share_done', null, ['number', 'number'], [id, 1]);
  }, function(e) {
    // AbortError: the player closed the sheet; not a failure worth an alert.
    Module.ccall('vellora_web_share_done', null, ['number', 'number'], [id, e && e.name === 'AbortError' ? 2 : 0]);
  });
  return 1;
});

EM_JS(void, ve_web_copy_text, (const char* text), {
  try {
    // Copying is best effort: a missing clipboard API, an exception or a rejected promise is
    // ignored.
    if (navigator.clipboard) navigator.clipboard.writeText(UTF8ToString(text)).catch(function() {});
  } catch (e) {
  }
});

// Maps a share id to its callback; built on first use and shared by Share and the exported
// function.
std::unordered_map<int, DoneFn>& PendingShares() {
  static std::unordered_map<int, DoneFn> m;
  return m;
}

bool Download(const std::vector<uint8_t>& jpeg, const std::string& name) {
  return ve_web_download(jpeg.data(), static_cast<int>(jpeg.size()), name.c_str()) != 0;
}

}  // namespace

bool WebLinks::OpenExternal(const std::string& url) {
  if (!IsOpenableLink(url)) {
    if (log_) log_->Warn("links: refused to open " + url);
    return false;
  }
  return ve_web_open_tab(url.c_str()) != 0;
}

// Success here means that the download was started; the browser does not report its end to this
// code.
void WebGallerySaver::Save(const Picture& picture, const std::string& file_name, DoneFn done) {
  std::string error;
  const std::vector<uint8_t> jpeg = PictureAsJpeg(picture, &error);
  if (jpeg.empty()) {
    if (done) done(error);
    return;
  }
  const bool ok = Download(jpeg, SanitizeFileName(file_name));
  if (!ok && log_) log_->Warn("gallery: the download could not start");
  if (done) done(ok ? "" : "the photo could not be downloaded");
}

void WebSharer::Share(const Picture& picture, const std::string& file_name, const std::string& message,
                      DoneFn done) {
  std::string error;
  const std::vector<uint8_t> jpeg = PictureAsJpeg(picture, &error);
  if (jpeg.empty()) {
    if (done) done(error);
    return;
  }
  const std::string name = SanitizeFileName(file_name.empty() ? "vellora" : file_name);
  // Static, so ids stay distinct across all WebSharer objects that use the one map.
  static int next_id = 0;
  const int id = ++next_id;
  if (ve_web_share(id, jpeg.data(), static_cast<int>(jpeg.size()), name.c_str(), message.c_str())) {
    // Storing after the call is early enough: promise handlers run only once the current call
    // stack has returned to the browser.
    PendingShares()[id] = std::move(done);
    return;
  }
  // No share sheet: the photo downloads and the message goes to the clipboard.
  ve_web_copy_text(message.c_str());
  const bool ok = Download(jpeg, name);
  if (done) done(ok ? "" : "the photo could not be shared");
}

// The kept copy is what GetText returns, so the result is true whatever the browser does with its
// own clipboard.
bool WebClipboard::SetText(const std::string& text) {
  text_ = text;
  ve_web_copy_text(text.c_str());
  return true;
}

}  // namespace ve

// C linkage and the keepalive mark preserve the plain name that ccall looks up. An unknown or
// already finished id is ignored.
extern "C" EMSCRIPTEN_KEEPALIVE void vellora_web_share_done(int id, int result) {
  auto& pending = ve::PendingShares();
  auto it = pending.find(id);
  if (it == pending.end()) return;
  // The callback is moved out and its entry erased before it runs, so it may start another share
  // and change the map.
  ve::DoneFn done = std::move(it->second);
  pending.erase(it);
  if (done) done(result == 0 ? "sharing failed" : "");
}
