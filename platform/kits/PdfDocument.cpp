#include "platform/kits/PdfDocument.h"

#include <cairo.h>
#include <poppler.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/foundation/Paths.h"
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
  decltype(&poppler_document_new_from_bytes) documentNewFromBytes = nullptr;
  decltype(&poppler_document_get_n_pages) documentGetNPages = nullptr;
  decltype(&poppler_document_get_page) documentGetPage = nullptr;
  decltype(&poppler_page_get_size) pageGetSize = nullptr;
  decltype(&poppler_page_render) pageRender = nullptr;
  decltype(&poppler_error_quark) errorQuark = nullptr;
  decltype(&g_bytes_new) bytesNew = nullptr;
  decltype(&g_bytes_unref) bytesUnref = nullptr;
  decltype(&g_object_unref) objectUnref = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  std::string loadError;  // empty once every function is found
};

const Poppler& poppler() {
  static const Poppler loaded = [] {
    Poppler p;
    SharedLibrary lib("libpoppler-glib.so.8");
    lib.bind("poppler_document_new_from_bytes", p.documentNewFromBytes);
    lib.bind("poppler_document_get_n_pages", p.documentGetNPages);
    lib.bind("poppler_document_get_page", p.documentGetPage);
    lib.bind("poppler_page_get_size", p.pageGetSize);
    lib.bind("poppler_page_render", p.pageRender);
    lib.bind("poppler_error_quark", p.errorQuark);
    lib.bind("g_bytes_new", p.bytesNew);
    lib.bind("g_bytes_unref", p.bytesUnref);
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
  Error readError;
  auto bytes = paths::readFile(path, &readError);
  if (!bytes) return fail(pdfError(kPdfErrorUnreadable, "无法打开文件", readError.description));
  if (bytes->compare(0, 5, "%PDF-") != 0)
    return fail(pdfError(kPdfErrorNotPdf, "该文件不是PDF文档"));
  // A download cut short has no end marker; poppler would patch it up and show part of it.
  const size_t tail = std::min<size_t>(bytes->size(), 1024);
  if (bytes->find("%%EOF", bytes->size() - tail) == std::string::npos)
    return fail(pdfError(kPdfErrorTruncated, "文件不完整，请重新下载"));

  const Poppler& p = poppler();
  if (!p.loadError.empty()) return fail(pdfError(kPdfErrorUnreadable, "无法打开文件", p.loadError));
  GBytes* data = p.bytesNew(bytes->data(), bytes->size());
  GError* gerror = nullptr;
  PopplerDocument* doc = p.documentNewFromBytes(data, nullptr, &gerror);
  p.bytesUnref(data);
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
  if (index < 0 || index >= pageCount() || scale <= 0) return nullptr;
  const Poppler& p = poppler();
  PopplerPage* page = p.documentGetPage(impl_->doc, index);
  if (!page) return nullptr;
  double w = 0, h = 0;
  p.pageGetSize(page, &w, &h);
  const int pw = static_cast<int>(std::ceil(w * scale)),
            ph = static_cast<int>(std::ceil(h * scale));
  if (pw <= 0 || ph <= 0 || pw > 16384 || ph > 16384) {
    p.objectUnref(page);
    return nullptr;
  }
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = pw;
  bitmap->height = ph;
  bitmap->pixels.assign(static_cast<size_t>(pw) * ph, 0xFFFFFFFF);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(bitmap->pixels.data()), CAIRO_FORMAT_ARGB32, pw, ph, pw * 4);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  p.pageRender(page, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  p.objectUnref(page);
  return bitmap;
}

}  // namespace rg::kits
