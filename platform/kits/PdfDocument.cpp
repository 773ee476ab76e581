#include "platform/kits/PdfDocument.h"

#include <cairo.h>
#include <poppler.h>

#include <cmath>
#include <cstring>

#include "platform/foundation/Paths.h"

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

}  // namespace

struct PdfDocument::Impl {
  PopplerDocument* doc = nullptr;
  ~Impl() {
    if (doc) g_object_unref(doc);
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

  GBytes* data = g_bytes_new(bytes->data(), bytes->size());
  GError* gerror = nullptr;
  PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, &gerror);
  g_bytes_unref(data);
  if (!doc) {
    bool encrypted =
        gerror && gerror->domain == POPPLER_ERROR && gerror->code == POPPLER_ERROR_ENCRYPTED;
    std::string reason = gerror ? gerror->message : "";
    if (gerror) g_error_free(gerror);
    if (encrypted) return fail(pdfError(kPdfErrorEncrypted, "该文件有密码保护，无法打开", reason));
    return fail(pdfError(kPdfErrorUnreadable, "文件已损坏，无法打开", reason));
  }
  if (poppler_document_get_n_pages(doc) <= 0) {
    g_object_unref(doc);
    return fail(pdfError(kPdfErrorUnreadable, "文件已损坏，无法打开", "no pages"));
  }
  auto impl = std::make_unique<Impl>();
  impl->doc = doc;
  return std::shared_ptr<PdfDocument>(new PdfDocument(std::move(impl), path));
}

int PdfDocument::pageCount() const { return poppler_document_get_n_pages(impl_->doc); }

Size PdfDocument::pageSize(int index) const {
  if (index < 0 || index >= pageCount()) return {};
  PopplerPage* page = poppler_document_get_page(impl_->doc, index);
  if (!page) return {};
  double w = 0, h = 0;
  poppler_page_get_size(page, &w, &h);
  g_object_unref(page);
  return {w, h};
}

std::shared_ptr<Bitmap> PdfDocument::renderPage(int index, double scale) const {
  if (index < 0 || index >= pageCount() || scale <= 0) return nullptr;
  PopplerPage* page = poppler_document_get_page(impl_->doc, index);
  if (!page) return nullptr;
  double w = 0, h = 0;
  poppler_page_get_size(page, &w, &h);
  const int pw = static_cast<int>(std::ceil(w * scale)),
            ph = static_cast<int>(std::ceil(h * scale));
  if (pw <= 0 || ph <= 0 || pw > 16384 || ph > 16384) {
    g_object_unref(page);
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
  poppler_page_render(page, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  g_object_unref(page);
  return bitmap;
}

}  // namespace rg::kits
