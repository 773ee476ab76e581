#include "platform/kits/PdfDocument.h"

#include <cairo.h>
#include <poppler.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

#include "platform/foundation/SharedLibrary.h"

namespace rg::kits {
namespace {

Error pdfError(int code, const std::string& description, const std::string& reason = {}) {
  Error e;
  e.domain = kPdfErrorDomain;
  e.code = code;
  e.description = description;
  e.failureReason = reason;
  return e;
}

// poppler-glib and the many libraries it pulls in are opened at the first document, not at the
// process's start; the GLib calls come through the same handle. Opened once; never closed.
struct Poppler {
  decltype(&poppler_document_new_from_fd) documentNewFromFd = nullptr;
  decltype(&poppler_document_get_n_pages) documentGetNPages = nullptr;
  decltype(&poppler_document_get_page) documentGetPage = nullptr;
  decltype(&poppler_page_get_size) pageGetSize = nullptr;
  decltype(&poppler_page_render) pageRender = nullptr;
  decltype(&poppler_error_quark) errorQuark = nullptr;
  decltype(&g_object_unref) objectUnref = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  std::string loadError;  // empty once every function is found
};

const Poppler& poppler() {
  static const Poppler loaded = [] {
    Poppler p;
    SharedLibrary lib("libpoppler-glib.so.8");
    lib.bind("poppler_document_new_from_fd", p.documentNewFromFd);
    lib.bind("poppler_document_get_n_pages", p.documentGetNPages);
    lib.bind("poppler_document_get_page", p.documentGetPage);
    lib.bind("poppler_page_get_size", p.pageGetSize);
    lib.bind("poppler_page_render", p.pageRender);
    lib.bind("poppler_error_quark", p.errorQuark);
    lib.bind("g_object_unref", p.objectUnref);
    lib.bind("g_error_free", p.errorFree);
    p.loadError = lib.error();
    return p;
  }();
  return loaded;
}

}  // namespace

struct PdfDocument::Impl {
  PopplerDocument* doc = nullptr;
  ~Impl() {
    if (doc) poppler().objectUnref(doc);
  }
};

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl, std::string path)
    : impl_(std::move(impl)), path_(std::move(path)) {}
PdfDocument::~PdfDocument() = default;

std::shared_ptr<PdfDocument> PdfDocument::open(const std::string& path, Error* error) {
  auto fail = [&](Error e) -> std::shared_ptr<PdfDocument> {
    if (error) *error = std::move(e);
    return nullptr;
  };
  // Only the first bytes and the last kilobyte are read here; poppler reads the rest of the file
  // as the pages need it, as it does from a path. Opened without waiting: a FIFO at the path
  // would hold the open until something wrote into it; the check below then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  std::string reason;
  if (fd < 0 || ::fstat(fd, &st) != 0)
    reason = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    reason = "not a file";
  if (!reason.empty()) {
    if (fd >= 0) ::close(fd);
    return fail(pdfError(kPdfErrorUnreadable, "无法打开文件", reason));
  }
  auto readAt = [fd](off_t at, size_t size) {
    std::string bytes(size, '\0');
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd, bytes.data() + got, size - got, at + static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  };
  const size_t size = static_cast<size_t>(st.st_size);
  if (readAt(0, 5) != "%PDF-") {
    ::close(fd);
    return fail(pdfError(kPdfErrorNotPdf, "该文件不是PDF文档"));
  }
  // A download cut short has no end marker; poppler would patch it up and show part of it.
  const size_t tail = std::min<size_t>(size, 1024);
  if (readAt(static_cast<off_t>(size - tail), tail).find("%%EOF") == std::string::npos) {
    ::close(fd);
    return fail(pdfError(kPdfErrorTruncated, "文件不完整，请重新下载"));
  }

  const Poppler& p = poppler();
  if (!p.loadError.empty()) {
    ::close(fd);
    return fail(pdfError(kPdfErrorUnreadable, "无法打开文件", p.loadError));
  }
  GError* gerror = nullptr;
  // poppler owns the descriptor from here, and closes it also when it fails.
  PopplerDocument* doc = p.documentNewFromFd(fd, nullptr, &gerror);
  if (!doc) {
    bool encrypted =
        gerror && gerror->domain == p.errorQuark() && gerror->code == POPPLER_ERROR_ENCRYPTED;
    std::string reason = gerror ? gerror->message : "";
    if (gerror) p.errorFree(gerror);
    if (encrypted) return fail(pdfError(kPdfErrorEncrypted, "该文件有密码保护，无法打开", reason));
    return fail(pdfError(kPdfErrorUnreadable, "文件已损坏，无法打开", reason));
  }
  if (p.documentGetNPages(doc) <= 0) {
    p.objectUnref(doc);
    return fail(pdfError(kPdfErrorUnreadable, "文件已损坏，无法打开", "no pages"));
  }
  auto impl = std::make_unique<Impl>();
  impl->doc = doc;
  return std::shared_ptr<PdfDocument>(new PdfDocument(std::move(impl), path));
}

// A document exists only once poppler is loaded, so the calls below need no check.
int PdfDocument::pageCount() const { return poppler().documentGetNPages(impl_->doc); }

Size PdfDocument::pageSize(int index) const {
  if (index < 0 || index >= pageCount()) return {};
  const Poppler& p = poppler();
  PopplerPage* page = p.documentGetPage(impl_->doc, index);
  if (!page) return {};
  double w = 0, h = 0;
  p.pageGetSize(page, &w, &h);
  p.objectUnref(page);
  return {w, h};
}

std::shared_ptr<Bitmap> PdfDocument::renderPage(int index, double scale) const {
  const Size size = pageSize(index);
  return renderPageRect(index, Rect{0, 0, size.width, size.height}, scale);
}

std::shared_ptr<Bitmap> PdfDocument::renderPageRect(int index, const Rect& rect,
                                                    double scale) const {
  if (index < 0 || index >= pageCount() || !(scale > 0)) return nullptr;
  const Poppler& p = poppler();
  PopplerPage* page = p.documentGetPage(impl_->doc, index);
  if (!page) return nullptr;
  double w = 0, h = 0;
  p.pageGetSize(page, &w, &h);
  const Rect part = rect.intersection(Rect{0, 0, w, h});
  if (part.isEmpty() || !std::isfinite(part.width() * part.height())) {
    p.objectUnref(page);
    return nullptr;
  }
  // Pixels whose centres fall within the part (one at least on each side), within the caps.
  auto pixels = [&part](double s) {
    return std::pair{std::max(1.0, std::round(part.width() * s)),
                     std::max(1.0, std::round(part.height() * s))};
  };
  auto [pw, ph] = pixels(scale);
  const double side = std::max(pw, ph) / kMaximumPictureSide,
               area = pw * ph / static_cast<double>(kMaximumPicturePixels);
  if (side > 1 || area > 1) {
    scale /= std::max(side, std::sqrt(area)) * (1 + 1e-9);
    std::tie(pw, ph) = pixels(scale);
    pw = std::min<double>(pw, kMaximumPictureSide);
    ph = std::min<double>(ph, std::floor(kMaximumPicturePixels / pw));
  }
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = static_cast<int>(pw);
  bitmap->height = static_cast<int>(ph);
  bitmap->pixels.assign(static_cast<size_t>(bitmap->width) * bitmap->height, 0xFFFFFFFF);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(bitmap->pixels.data()), CAIRO_FORMAT_ARGB32, bitmap->width,
      bitmap->height, bitmap->width * 4);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, bitmap->width / part.width(), bitmap->height / part.height());
  cairo_translate(cr, -part.x(), -part.y());
  p.pageRender(page, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  p.objectUnref(page);
  return bitmap;
}

}  // namespace rg::kits
