#pragma once
// A PDF file opened with poppler-glib (no password), read from the file as pages need it. Pages
// are drawn with cairo onto white at a given scale (pixels per point), whole or in part. A file
// that is missing, not a PDF, cut short (no end-of-file marker in its last kilobyte), encrypted or
// otherwise unreadable is refused with an error whose description says which, in words a reader
// understands; nothing crashes. poppler-glib is loaded at the first open, not at start: once per
// process, safe from any thread. Without it every open fails with kPdfErrorUnreadable, the failure
// reason naming the library.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Bitmap.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Geometry.h"

namespace rg::kits {

inline constexpr const char* kPdfErrorDomain = "rg.pdf";
enum PdfErrorCode : int {
  kPdfErrorUnreadable = 1,
  kPdfErrorNotPdf = 2,
  kPdfErrorTruncated = 3,
  kPdfErrorEncrypted = 4
};

class PdfDocument {
 public:
  static std::shared_ptr<PdfDocument> open(const std::string& path, Error* error = nullptr);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  int pageCount() const;
  // In points; zero for a page that does not exist.
  Size pageSize(int index) const;
  // No picture of a page is larger than this on a side, nor than this in all: a page is drawn at
  // the largest scale up to the one asked for whose picture fits both (the picture's size tells).
  static constexpr int kMaximumPictureSide = 16384;
  static constexpr int64_t kMaximumPicturePixels = int64_t{16} << 20;

  // The page drawn at `scale` pixels per point; null for a page that does not exist.
  std::shared_ptr<Bitmap> renderPage(int index, double scale) const;
  // The part `rect` of the page (in points from its top left, within the page) drawn at `scale`
  // pixels per point: the tiles of a zoomed page. Null for a page that does not exist or a rect
  // that holds none of it.
  std::shared_ptr<Bitmap> renderPageRect(int index, const Rect& rect, double scale) const;
  const std::string& path() const { return path_; }

 private:
  struct Impl;
  explicit PdfDocument(std::unique_ptr<Impl> impl, std::string path);
  std::unique_ptr<Impl> impl_;
  std::string path_;
};

}  // namespace rg::kits
