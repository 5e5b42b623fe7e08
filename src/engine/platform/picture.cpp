// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#ifdef VE_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <span>
#include <cstdlib>
#include <cctype>
#include <cstring>

#include "engine/platform/services.h"
#include "engine/platform/url.h"

namespace ve {
namespace {

struct JpegErr {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int max_scans;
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

// Every scan of a progressive JPEG passes over the whole picture's
// coefficients: the scans allowed shrink as the picture grows, so a file of
// many tiny scans costs no more than an ordinary picture's ten or so.
constexpr int kMaxJpegScans = 100;
constexpr int kMinJpegScans = 12;
constexpr int64_t kJpegScanWork = int64_t{100} * 24576;  // 100 scans of a 1024 x 1024 4:2:0 picture, in blocks
// A progressive JPEG keeps every coefficient until its last scan.
constexpr int64_t kMaxJpegCoefficientBytes = int64_t{32} << 20;

void OnJpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* err = reinterpret_cast<JpegErr*>(cinfo->err);
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > err->max_scans) {
    std::strncpy(err->message, "too many scans", JMSG_LENGTH_MAX);
    longjmp(err->jump, 1);
  }
}

// Header only when dst is null: the size at scale_num / 8 into *w, *h. Else
// decodes *w x *h RGBA rows (that size) into dst.
// Free of C++ objects for the same reason as Encode.
bool Decode(const uint8_t* data, size_t size, int scale_num, int* w, int* h, uint8_t* dst, char* message) {
  jpeg_decompress_struct cinfo;
  JpegErr err;
  jpeg_progress_mgr progress;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.mgr.output_message = QuietJpegMessage;
  err.message[0] = 0;
  err.max_scans = kMaxJpegScans;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::strncpy(message, err.message, JMSG_LENGTH_MAX);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = OnJpegProgress;
  cinfo.progress = &progress;
  // A backstop: the checks below refuse what would come near it.
  cinfo.mem->max_memory_to_use = 96L * 1024 * 1024;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = static_cast<unsigned>(scale_num);
  cinfo.scale_denom = 8;
  // Print-ready pictures come as CMYK (four bytes too, converted per row).
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  if (!dst) {
    jpeg_calc_output_dimensions(&cinfo);
    *w = static_cast<int>(cinfo.output_width);
    *h = static_cast<int>(cinfo.output_height);
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  int64_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& ci = cinfo.comp_info[c];
    blocks += int64_t{static_cast<long>((cinfo.image_width * ci.h_samp_factor + 8 * cinfo.max_h_samp_factor - 1) /
                                        (8 * cinfo.max_h_samp_factor))} *
              static_cast<long>((cinfo.image_height * ci.v_samp_factor + 8 * cinfo.max_v_samp_factor - 1) /
                                (8 * cinfo.max_v_samp_factor));
  }
  if (cinfo.progressive_mode) {
    if (blocks * 128 > kMaxJpegCoefficientBytes) {
      jpeg_destroy_decompress(&cinfo);
      std::strncpy(message, "progressive picture too large to decode", JMSG_LENGTH_MAX);
      return false;
    }
    const int64_t scans = blocks > 0 ? kJpegScanWork / blocks : kMaxJpegScans;
    err.max_scans = static_cast<int>(scans < kMinJpegScans ? kMinJpegScans : scans > kMaxJpegScans ? kMaxJpegScans : scans);
  }
  jpeg_start_decompress(&cinfo);
  if (static_cast<int>(cinfo.output_width) != *w || static_cast<int>(cinfo.output_height) != *h ||
      cinfo.output_components != 4) {
    jpeg_destroy_decompress(&cinfo);
    std::strncpy(message, "unexpected output size", JMSG_LENGTH_MAX);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = dst + static_cast<size_t>(cinfo.output_scanline) * static_cast<size_t>(*w) * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (!cmyk) continue;
    // Adobe writes CMYK inverted: each byte is already 255 minus the ink.
    for (int x = 0; x < *w; ++x) {
      uint8_t* px = row + static_cast<size_t>(x) * 4;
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

// How far a w x h picture may shrink and still cover what the box shows of
// it (its shape kept): 1 when there is no box or it fits already.
double ShownScale(int w, int h, const PictureBudget& b) {
  if (b.shown_w <= 0 || b.shown_h <= 0 || w <= 0 || h <= 0) return 1.0;
  const double k = std::min(static_cast<double>(b.shown_w) / w, static_cast<double>(b.shown_h) / h);
  return std::min(1.0, k);
}

struct PngRead {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  char message[200] = {};
  jmp_buf jump;
};

void PngReadData(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  if (r->bytes.size() - r->at < n) png_error(png, "truncated");
  std::memcpy(out, r->bytes.data() + r->at, n);
  r->at += n;
}

void PngError(png_structp png, png_const_charp msg) {
  auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
  std::strncpy(r->message, msg, sizeof r->message - 1);
  longjmp(r->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// A non-interlaced PNG read row by row, each `step` x `step` block of pixels
// averaged into one: memory for the output and two rows, never the whole
// picture. `row` and `sums` are the caller's, sized for w and ow.
// Free of C++ objects between setjmp and the last libpng call.
bool DecodePngStepped(PngRead& r, int w, int h, int step, uint8_t* dst, uint8_t* row, uint32_t* sums) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(r.jump)) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, &r, PngReadData);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  if (static_cast<int>(png_get_image_width(png, info)) != w || static_cast<int>(png_get_image_height(png, info)) != h ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    std::strncpy(r.message, "unexpected size", sizeof r.message - 1);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Everything to 8-bit RGBA.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) {
    std::strncpy(r.message, "unexpected row format", sizeof r.message - 1);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const int ow = (w + step - 1) / step;
  for (int y = 0; y < h; ++y) {
    if (y % step == 0) std::memset(sums, 0, static_cast<size_t>(ow) * 4 * sizeof(uint32_t));
    png_read_row(png, row, nullptr);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) sums[(x / step) * 4 + c] += row[x * 4 + c];
    if (y % step == step - 1 || y == h - 1) {
      const int rows = y % step + 1;
      uint8_t* out = dst + static_cast<size_t>(y / step) * ow * 4;
      for (int ox = 0; ox < ow; ++ox) {
        const int cols = std::min(step, w - ox * step);
        const uint32_t n = static_cast<uint32_t>(rows * cols);
        for (int c = 0; c < 4; ++c) out[ox * 4 + c] = static_cast<uint8_t>((sums[ox * 4 + c] + n / 2) / n);
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

#ifdef VE_HAVE_LIBDEFLATE
// One PNG row unfiltered in place against the one above; false for an
// unknown filter. The first pixel has nothing to its left, the rest run
// without checks so the compiler keeps the channels side by side.
template <size_t Bpp>
bool UnfilterRow(uint8_t filter, uint8_t* p, const uint8_t* up, size_t n) {
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (size_t i = Bpp; i < n; ++i) p[i] = static_cast<uint8_t>(p[i] + p[i - Bpp]);
      return true;
    case 2:
      for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(p[i] + up[i]);
      return true;
    case 3:
      for (size_t i = 0; i < Bpp; ++i) p[i] = static_cast<uint8_t>(p[i] + (up[i] >> 1));
      for (size_t i = Bpp; i < n; ++i) p[i] = static_cast<uint8_t>(p[i] + ((p[i - Bpp] + up[i]) >> 1));
      return true;
    case 4:
      // With nothing to the left Paeth picks the byte above.
      for (size_t i = 0; i < Bpp; ++i) p[i] = static_cast<uint8_t>(p[i] + up[i]);
      for (size_t i = Bpp; i < n; ++i) {
        const int a = p[i - Bpp], b = up[i], c = up[i - Bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        p[i] = static_cast<uint8_t>(p[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
      }
      return true;
    default:
      return false;
  }
}

// A packaged 8-bit RGB or RGBA PNG (no palette, no interlace, no colour key)
// into w x h RGBA: the picture data inflated whole with libdeflate, then
// unfiltered. 1: done; 0: damaged (message set); -1: a kind left to libpng.
int DecodePackagedPng(std::span<const uint8_t> b, int w, int h, std::vector<uint8_t>& rgba, std::string& message) {
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
  };
  if (b.size() < 33 || be32(16) != static_cast<uint32_t>(w) || be32(20) != static_cast<uint32_t>(h)) return -1;
  const uint8_t depth = b[24], type = b[25], interlace = b[28];
  if (depth != 8 || (type != 2 && type != 6) || interlace != 0) return -1;
  const size_t bpp = type == 6 ? 4 : 3;
  // The data chunks, in place when there is one (the usual case).
  std::span<const uint8_t> data;
  std::vector<uint8_t> joined;
  size_t idat_count = 0;
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint32_t len = be32(at);
    if (len > b.size() - at - 12) {
      message = "truncated chunk";
      return 0;
    }
    const uint8_t* t = &b[at + 4];
    const std::span<const uint8_t> body = b.subspan(at + 8, len);
    if (!std::memcmp(t, "IDAT", 4)) {
      if (++idat_count == 1) {
        data = body;
      } else {
        if (idat_count == 2) joined.assign(data.begin(), data.end());
        joined.insert(joined.end(), body.begin(), body.end());
      }
    } else if (!std::memcmp(t, "tRNS", 4) || !std::memcmp(t, "gAMA", 4) || !std::memcmp(t, "iCCP", 4)) {
      return -1;  // a colour key or gamma: libpng's conversion
    } else if (!std::memcmp(t, "IEND", 4)) {
      break;
    }
    at += 12 + static_cast<size_t>(len);
  }
  if (idat_count > 1) data = joined;
  if (data.empty()) {
    message = "no picture data";
    return 0;
  }
  const size_t stride = static_cast<size_t>(w) * bpp;
  std::vector<uint8_t> raw((stride + 1) * static_cast<size_t>(h));
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (!d) return -1;
  size_t got = 0;
  const libdeflate_result rc = libdeflate_zlib_decompress(d, data.data(), data.size(), raw.data(), raw.size(), &got);
  libdeflate_free_decompressor(d);
  if (rc != LIBDEFLATE_SUCCESS || got != raw.size()) {
    message = rc == LIBDEFLATE_SUCCESS ? "picture data too short" : "damaged picture data";
    return 0;
  }
  // Unfiltered in place, row by row against the row above (zeros above
  // the first).
  std::vector<uint8_t> zeros(stride);
  const uint8_t* prev = zeros.data();
  for (int y = 0; y < h; ++y) {
    uint8_t* row = raw.data() + static_cast<size_t>(y) * (stride + 1);
    uint8_t* p = row + 1;
    const bool ok = bpp == 4 ? UnfilterRow<4>(row[0], p, prev, stride) : UnfilterRow<3>(row[0], p, prev, stride);
    if (!ok) {
      message = "unknown row filter";
      return 0;
    }
    prev = p;
  }
  rgba.resize(static_cast<size_t>(w) * h * 4);
  uint8_t* out = rgba.data();
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = raw.data() + static_cast<size_t>(y) * (stride + 1) + 1;
    if (bpp == 4) {
      std::memcpy(out, p, stride);
      out += stride;
    } else {
      for (int x = 0; x < w; ++x, p += 3, out += 4) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = 255;
      }
    }
  }
  return 1;
}
#endif

bool PngInterlaced(std::span<const uint8_t> b) {
  // IHDR is the first chunk: its interlace byte is the 13th of its data.
  return b.size() > 28 && b[28] != 0;
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The length test runs first, so memcmp stays inside short or empty input.
bool IsPng(std::span<const uint8_t> b) { return b.size() >= 8 && std::memcmp(b.data(), kPngSignature, 8) == 0; }

bool IsJpegSpan(std::span<const uint8_t> b) { return b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

void SetError(std::string* error, std::string msg) {
  if (error) *error = std::move(msg);
}

}  // namespace

bool ReadPictureSize(std::span<const uint8_t> bytes, int* w, int* h) {
  *w = *h = 0;
  if (IsPng(bytes)) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return false;
    const bool ok = img.width <= 0x7fffffff && img.height <= 0x7fffffff;
    *w = static_cast<int>(img.width);
    *h = static_cast<int>(img.height);
    png_image_free(&img);
    return ok && *w > 0 && *h > 0;
  }
  if (IsJpegSpan(bytes)) {
    char message[JMSG_LENGTH_MAX] = {};
    return Decode(bytes.data(), bytes.size(), 8, w, h, nullptr, message) && *w > 0 && *h > 0;
  }
  return false;
}

bool DecodePicture(std::span<const uint8_t> bytes, Picture& out, std::string* error, const PictureBudget& budget) {
  out.w = out.h = 0;
  out.rgba.clear();
  int w = 0, h = 0;
  if (!ReadPictureSize(bytes, &w, &h)) {
    SetError(error, "not a PNG or JPEG picture");
    return false;
  }
  if (w > budget.max_side || h > budget.max_side || int64_t{w} * h > budget.max_pixels) {
    SetError(error, "picture too large (" + std::to_string(w) + "x" + std::to_string(h) + ")");
    return false;
  }
  const double k = ShownScale(w, h, budget);
  if (IsPng(bytes)) {
    const int step = static_cast<int>(1.0 / k + 1e-9);
    if (step >= 2 && !PngInterlaced(bytes)) {
      const int ow = (w + step - 1) / step, oh = (h + step - 1) / step;
      std::vector<uint8_t> rgba(static_cast<size_t>(ow) * static_cast<size_t>(oh) * 4);
      std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
      std::vector<uint32_t> sums(static_cast<size_t>(ow) * 4);
      PngRead r;
      r.bytes = bytes;
      if (!DecodePngStepped(r, w, h, step, rgba.data(), row.data(), sums.data())) {
        SetError(error, std::string("PNG: ") + r.message);
        return false;
      }
      out.w = ow;
      out.h = oh;
      out.rgba = std::move(rgba);
      return true;
    }
#ifdef VE_HAVE_LIBDEFLATE
    if (budget.packaged) {
      std::vector<uint8_t> rgba;
      std::string message;
      const int done = DecodePackagedPng(bytes, w, h, rgba, message);
      if (done == 0) {
        SetError(error, "PNG: " + message);
        return false;
      }
      if (done == 1) {
        out.w = w;
        out.h = h;
        out.rgba = std::move(rgba);
        return true;
      }
    }
#endif
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
      SetError(error, std::string("PNG: ") + img.message);
      return false;
    }
    img.format = PNG_FORMAT_RGBA;
    if (img.width != static_cast<png_uint_32>(w) || img.height != static_cast<png_uint_32>(h) ||
        !png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
      SetError(error, std::string("PNG: ") + img.message);
      png_image_free(&img);
      return false;
    }
    png_image_free(&img);
    out.w = w;
    out.h = h;
    out.rgba = std::move(rgba);
    return true;
  }
  // JPEG: the smallest eighth that still covers the box.
  int scale = 8;
  while (scale > 1 && (scale - 1) / 8.0 >= k - 1e-9) --scale;
  char message[JMSG_LENGTH_MAX] = {};
  if (!Decode(bytes.data(), bytes.size(), scale, &w, &h, nullptr, message) || w <= 0 || h <= 0) {
    SetError(error, std::string("JPEG: ") + message);
    return false;
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  if (!Decode(bytes.data(), bytes.size(), scale, &w, &h, rgba.data(), message)) {
    SetError(error, std::string("JPEG: ") + message);
    return false;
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
