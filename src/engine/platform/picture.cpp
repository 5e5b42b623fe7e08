// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cctype>
#include <cstring>

#include "engine/platform/services.h"
#include "engine/platform/url.h"

namespace ve {
namespace {

// The manager has to stay the first member: libjpeg passes back only a pointer to it, and the
// callbacks cast that pointer to JpegErr to reach the jump buffer and the message.
struct JpegErr {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg does not expect error_exit to return, and its default handler ends the process. The text
// is formatted before the jump, while the library's error state still describes the failure.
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
  // setjmp yields 0 on the first pass and 1 when OnJpegError jumps back, so this block is the one
  // failure exit for the libjpeg calls below.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::strncpy(message, err.message, JMSG_LENGTH_MAX);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With a null *out the library allocates the buffer with malloc and grows it as needed; the
  // caller owns it and releases it with free.
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 4;
  // This libjpeg-turbo colour space reads RGBA rows directly and ignores the fourth byte, so
  // transparency is lost without a separate RGB copy.
  cinfo.in_color_space = JCS_EXT_RGBA;
  // The defaults depend on in_color_space, so they follow it; they also reset the quality, so
  // jpeg_set_quality has to come after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The library advances next_scanline itself. Widening to size_t first keeps the offset out of
    // int arithmetic: row 2 of a picture 100 wide starts at byte 2 * 100 * 4 = 800.
    JSAMPROW row = const_cast<JSAMPROW>(rgba + static_cast<size_t>(cinfo.next_scanline) * w * 4);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// Replaces the default handler, which prints to stderr; decoding still continues after a warning.
void QuietJpegMessage(j_common_ptr) {}

// Every scan of a progressive JPEG passes over the whole picture: a file of
// thousands of tiny scans is a CPU bomb under any pixel budget.
constexpr int kMaxJpegScans = 100;

// libjpeg calls this while it works through the input. Scan 101 leaves through the same jump as a
// library error, so Decode needs no separate cleanup for it.
void OnJpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
    auto* err = reinterpret_cast<JpegErr*>(cinfo->err);
    std::strncpy(err->message, "too many scans", JMSG_LENGTH_MAX);
    longjmp(err->jump, 1);
  }
}

// Header only when dst is null; else decodes w x h RGBA rows into dst.
// Free of C++ objects for the same reason as Encode.
bool Decode(const uint8_t* data, size_t size, int* w, int* h, uint8_t* dst, char* message) {
  jpeg_decompress_struct cinfo;
  JpegErr err;
  jpeg_progress_mgr progress;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.mgr.output_message = QuietJpegMessage;
  err.message[0] = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::strncpy(message, err.message, JMSG_LENGTH_MAX);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = OnJpegProgress;
  // Set after jpeg_create_decompress, which clears the struct apart from a few fields such as err.
  cinfo.progress = &progress;
  // Progressive pictures keep every coefficient in memory; a picture within
  // the budget needs far less than this.
  cinfo.mem->max_memory_to_use = 256L * 1024 * 1024;
  // The source is read in place, not copied, so data must stay valid until decoding ends.
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (!dst) {
    *w = static_cast<int>(cinfo.image_width);
    *h = static_cast<int>(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  // Print-ready pictures come as CMYK (four bytes too, converted per row).
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // libjpeg turns YCCK into CMYK but neither of them into RGB, so those pictures are finished by
  // the loop below.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  // On this path *w and *h are inputs: the size the caller allocated dst for. A different size or
  // pixel width would write outside the rows, so it is refused before the first one.
  if (static_cast<int>(cinfo.output_width) != *w || static_cast<int>(cinfo.output_height) != *h ||
      cinfo.output_components != 4) {
    jpeg_destroy_decompress(&cinfo);
    std::strncpy(message, "unexpected output size", JMSG_LENGTH_MAX);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, which advances output_scanline; the CMYK loop still needs the start
    // of the row just written.
    JSAMPROW row = dst + static_cast<size_t>(cinfo.output_scanline) * static_cast<size_t>(*w) * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (!cmyk) continue;
    // Adobe writes CMYK inverted: each byte is already 255 minus the ink.
    for (int x = 0; x < *w; ++x) {
      uint8_t* px = row + static_cast<size_t>(x) * 4;
      // Read before px[3] becomes the opaque alpha. With colour byte 200 and k 128 the result is
      // 200 * 128 / 255 = 100; a product of two bytes over 255 still fits a byte.
      const unsigned k = px[3];
      px[0] = static_cast<uint8_t>(px[0] * k / 255);
      px[1] = static_cast<uint8_t>(px[1] * k / 255);
      px[2] = static_cast<uint8_t>(px[2] * k / 255);
      px[3] = 255;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The length test runs first, so memcmp stays inside short or empty input.
bool IsPng(std::span<const uint8_t> b) { return b.size() >= 8 && std::memcmp(b.data(), kPngSignature, 8) == 0; }

bool IsJpegSpan(std::span<const uint8_t> b) { return b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

void SetError(std::string* error, std::string msg) {
  if (error) *error = std::move(msg);
}

}  // namespace

// The format is chosen from the leading bytes. Both outputs start at zero, so unrecognised input
// reports 0x0 along with false.
bool ReadPictureSize(std::span<const uint8_t> bytes, int* w, int* h) {
  *w = *h = 0;
  if (IsPng(bytes)) {
    png_image img{};
    // libpng checks the version field and expects the rest of the struct to be zeroed.
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return false;
    // libpng's sizes are unsigned 32-bit, so they are checked against the int range as well as for
    // being positive.
    const bool ok = img.width <= 0x7fffffff && img.height <= 0x7fffffff;
    *w = static_cast<int>(img.width);
    *h = static_cast<int>(img.height);
    png_image_free(&img);
    return ok && *w > 0 && *h > 0;
  }
  if (IsJpegSpan(bytes)) {
    char message[JMSG_LENGTH_MAX] = {};
    return Decode(bytes.data(), bytes.size(), w, h, nullptr, message) && *w > 0 && *h > 0;
  }
  return false;
}

// The output is emptied first and filled only after a complete decode, so a failure leaves a 0x0
// picture without pixels and never a partial one.
bool DecodePicture(std::span<const uint8_t> bytes, Picture& out, std::string* error, const PictureBudget& budget) {
  out.w = out.h = 0;
  out.rgba.clear();
  int w = 0, h = 0;
  if (!ReadPictureSize(bytes, &w, &h)) {
    SetError(error, "not a PNG or JPEG picture");
    return false;
  }
  // The product is taken in 64 bits. Under the default budget 4096x4096 gives 16777216 pixels and
  // just passes, while 5000x10 fails on its side alone.
  if (w > budget.max_side || h > budget.max_side || int64_t{w} * h > budget.max_pixels) {
    SetError(error, "picture too large (" + std::to_string(w) + "x" + std::to_string(h) + ")");
    return false;
  }
  // Allocated only after the budget check, which caps it at 16777216 * 4 = 67108864 bytes by
  // default.
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  if (IsPng(bytes)) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
      SetError(error, std::string("PNG: ") + img.message);
      return false;
    }
    // Has to be set between begin and finish; libpng then converts palette, grey and 16-bit
    // pictures to 8-bit RGBA.
    img.format = PNG_FORMAT_RGBA;
    // The buffer was sized from the earlier header read, so the size must match again. A row
    // stride of 0 means tightly packed rows.
    if (img.width != static_cast<png_uint_32>(w) || img.height != static_cast<png_uint_32>(h) ||
        !png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
      SetError(error, std::string("PNG: ") + img.message);
      png_image_free(&img);
      return false;
    }
    png_image_free(&img);
  } else {
    char message[JMSG_LENGTH_MAX] = {};
    if (!Decode(bytes.data(), bytes.size(), &w, &h, rgba.data(), message)) {
      SetError(error, std::string("JPEG: ") + message);
      return false;
    }
  }
  out.w = w;
  out.h = h;
  out.rgba = std::move(rgba);
  return true;
}

bool IsJpeg(const std::vector<uint8_t>& b) { return b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

// An encoded JPEG wins even when pixels exist, and quality is then ignored. Other encoded formats
// are not decoded here, so they need pixels beside them.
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

// Separators go first, then "..", edge dots, the extension and excess length. "../a/b.png" becomes
// ".._a_b.png", then "__a_b.png", and ends as "__a_b.jpg".
std::string SanitizeFileName(const std::string& name, const std::string& ext) {
  std::string s;
  s.reserve(name.size());
  for (unsigned char c : name) {
    // Bytes from 0x80 up pass through, which keeps UTF-8 names readable.
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':')
      s.push_back('_');
    else
      s.push_back(static_cast<char>(c));
  }
  // Each replacement shortens the string by one, so the loop ends; "a...b" becomes "a_.b".
  for (size_t pos; (pos = s.find("..")) != std::string::npos;) s.replace(pos, 2, "_");
  size_t b = 0;
  while (b < s.size() && (s[b] == '.' || s[b] == ' ')) ++b;
  s.erase(0, b);
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();

  // Drop a picture extension so "photo.png" becomes "photo.jpg", not "photo.png.jpg".
  if (const size_t dot = s.rfind('.'); dot != std::string::npos) {
    // Only this copy is lowered for the comparison; the name keeps its case.
    std::string e = s.substr(dot);
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e == ".jpg" || e == ".jpeg" || e == ".png" || e == ".bmp" || e == ".webp" || e == ext) s.erase(dot);
  }
  // Keep well under NAME_MAX, cutting on a UTF-8 character boundary.
  constexpr size_t kMax = 120;
  if (s.size() > kMax) {
    // s[cut] is the first byte dropped. If a three-byte character covers bytes 119 to 121, byte
    // 120 is a continuation byte, so cut moves back to 119 and the whole character goes.
    size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
  }
  // Reached by names made only of dots and spaces that leave nothing, such as ".", which becomes
  // "picture" plus ext.
  if (s.empty()) s = "picture";
  return s + ext;
}

bool IsOpenableLink(const std::string& url) { return ParseWebUrl(url).has_value(); }

}  // namespace ve
