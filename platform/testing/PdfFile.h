#pragma once
// A small PDF file made in a test: pages of any size, each with its own content stream (PDF
// drawing operators in points from the page's bottom left), the cross-reference table exact.
#include <cstdio>
#include <string>
#include <vector>

namespace rg::testing {

struct PdfPage {
  double width = 0, height = 0;
  std::string content;  // e.g. "0 g 0 0 10 10 re f" (a black square at the bottom left)
};

inline std::string pdfFile(const std::vector<PdfPage>& pages) {
  auto number = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return std::string(buf);
  };
  std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R>>", ""};
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) {
    const size_t page = 3 + 2 * i;
    kids += (i ? " " : "") + std::to_string(page) + " 0 R";
    objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + number(pages[i].width) + " " +
                      number(pages[i].height) + "]/Contents " + std::to_string(page + 1) +
                      " 0 R>>");
    objects.push_back("<</Length " + std::to_string(pages[i].content.size()) + ">>stream\n" +
                      pages[i].content + "\nendstream");
  }
  objects[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages.size()) + ">>";
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj" + objects[i] + "endobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t at : offsets) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", at);
    out += buf;
  }
  return out + "trailer<</Size " + std::to_string(objects.size() + 1) +
         "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace rg::testing
