// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cctype>
#include <cstring>

#include "engine/platform/services.h"

namespace ve {
namespace {

struct JpegErr {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Kept free of C++ objects between setjmp and the last libjpeg call, so the
// error jump skips no destructors.
bool Encode(const uint8_t* rgba, int w, int h, int quality, unsigned char** out, unsigned long* out_size,
            char* message) {
  jpeg_compress_struct cinfo;
  JpegErr err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.message[0] = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::strncpy(message, err.message, JMSG_LENGTH_MAX);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgba + static_cast<size_t>(cinfo.next_scanline) * w * 4);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool IsJpeg(const std::vector<uint8_t>& b) { return b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

std::vector<uint8_t> PictureAsJpeg(const Picture& p, std::string* error, int quality) {
  if (IsJpeg(p.encoded)) return p.encoded;
  if (!p.HasPixels()) {
    if (error) *error = p.encoded.empty() ? "the picture is empty" : "the picture is not a JPEG and has no pixels";
    return {};
  }
  if (p.w > JPEG_MAX_DIMENSION || p.h > JPEG_MAX_DIMENSION) {
    if (error) *error = "the picture is too large";
    return {};
  }
  unsigned char* out = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  const bool ok = Encode(p.rgba.data(), p.w, p.h, quality, &out, &size, message);
  std::vector<uint8_t> bytes;
  if (ok) bytes.assign(out, out + size);
  std::free(out);
  if (!ok && error) *error = std::string("JPEG encoding failed: ") + message;
  return bytes;
}

std::string SanitizeFileName(const std::string& name, const std::string& ext) {
  std::string s;
  s.reserve(name.size());
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':')
      s.push_back('_');
    else
      s.push_back(static_cast<char>(c));
  }
  for (size_t pos; (pos = s.find("..")) != std::string::npos;) s.replace(pos, 2, "_");
  size_t b = 0;
  while (b < s.size() && (s[b] == '.' || s[b] == ' ')) ++b;
  s.erase(0, b);
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();

  // Drop a picture extension so "photo.png" becomes "photo.jpg", not "photo.png.jpg".
  if (const size_t dot = s.rfind('.'); dot != std::string::npos) {
    std::string e = s.substr(dot);
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e == ".jpg" || e == ".jpeg" || e == ".png" || e == ".bmp" || e == ".webp" || e == ext) s.erase(dot);
  }
  // Keep well under NAME_MAX, cutting on a UTF-8 character boundary.
  constexpr size_t kMax = 120;
  if (s.size() > kMax) {
    size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
  }
  if (s.empty()) s = "picture";
  return s + ext;
}

bool IsOpenableLink(const std::string& url) {
  if (url.empty() || url.size() > 8192) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f) return false;
  const size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  if (url.compare(colon, 3, "://") != 0) return false;
  // Authority up to the first '/', '?' or '#'; it must name a host.
  const size_t start = colon + 3;
  const size_t end = url.find_first_of("/?#", start);
  std::string auth = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (const size_t at = auth.rfind('@'); at != std::string::npos) auth.erase(0, at + 1);
  if (auth.empty() || auth[0] == ':') return false;
  return auth.find('\\') == std::string::npos;
}

}  // namespace ve
