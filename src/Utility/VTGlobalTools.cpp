/*
 * Measures text for layout and keeps a device identifier in the credential store. The identifier
 * is read first and made only if none exists.
 */
#include "src/Utility/VTGlobalTools.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/foundation/Text.h"
#include "platform/store/CredentialStore.h"
#include "platform/ui/TextMeasure.h"

double VTGlobalTools::textViewHeightForAttributedText(const std::string& text, double width) {
  rg::TextView view(rg::Rect{{0, 0}, {width, 0}});
  view.setText(text);
  // The width is fixed and the height unbounded, so the fitted height is the full wrapped text.
  return view.sizeThatFits({width, std::numeric_limits<double>::max()}).height;
}

rg::Size VTGlobalTools::text(const std::string& text, const rg::Font& font, rg::Size bounds) {
  rg::Size s = rg::textmeasure::wrapped(text, font, bounds.width);
  if (bounds.height > 0 && s.height > bounds.height) {
    // Only whole lines fit.
    double line = rg::textmeasure::lineHeight(font);
    // The height is cut to whole lines. A 50-point limit with a 20-point line gives 40.
    s.height = line > 0 ? std::floor(bounds.height / line) * line : bounds.height;
  }
  s.width = std::min(s.width, bounds.width);
  return s;
}

double VTGlobalTools::textViewHeightForTextView(const rg::TextView& textView) {
  // The trailing "\n " makes a final line break count as a line.
  return rg::textmeasure::wrapped(textView.text() + "\n ", textView.font(),
                                  textView.frame().width())
      .height;
}

double VTGlobalTools::labelHeightForLabel(const rg::Label& label) {
  return rg::textmeasure::wrapped(label.text(), label.font(), label.frame().width() - 80).height;
}

std::optional<rg::Value> VTGlobalTools::changeNSNullObjectToNil(const rg::Value& object) {
  if (object.isNull()) return std::nullopt;
  return object;
}

std::string VTGlobalTools::getMachineUDID() {
  auto store = rg::store::CredentialStore::shared();
  if (!store) return {};
  rg::Error error;
  if (auto kept = store->readText("MachineCode", &error); kept && !kept->empty()) return *kept;
  // A read that failed with an error returns empty instead of creating a new identifier.
  if (!error.domain.empty()) return {};  // unreadable: never replace what may be there
  // A random (version 4) UUID in upper case, as the platform's identifiers are written.
  unsigned char b[16];
  // Two 64-bit random numbers fill the 16 bytes, lowest byte first.
  for (int i = 0; i < 16; i += 8) {
    uint64_t r = rg::text::randomInRange(0, UINT64_MAX);
    for (int k = 0; k < 8; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
  }
  // These set the version 4 nibble in byte 6 and the two variant bits in byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789ABCDEF";
  std::string id;
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 form.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += hex[b[i] >> 4];
    id += hex[b[i] & 15];
  }
  // If the new identifier cannot be stored, nothing is returned, so an identifier that was never
  // kept is never handed out.
  if (!store->write("MachineCode", id, &error)) return {};
  return id;
}
