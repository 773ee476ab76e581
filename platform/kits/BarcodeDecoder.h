#pragma once
// Finds the barcodes in one picture with zbar. The picture is turned grey (transparent parts
// count as white); every symbology zbar knows is read except those switched off. Interleaved
// 2 of 5 starts switched off: its short digit runs misread too easily. SQ codes are never read:
// zbar's reader of them loses memory on pictures that nearly hold one. A picture with no code,
// or no picture at all, gives an empty list. Any thread; one decoder per thread.
// libzbar is loaded by the first decoder, not at start: once per process, safe from any thread.
// Without it every decoder finds nothing, and the reason is logged once as an error.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Bitmap.h"

namespace rg::kits {

enum class BarcodeSymbology { QRCode, Code128, EAN13, Interleaved2of5, Other };

struct BarcodeSymbol {
  BarcodeSymbology symbology = BarcodeSymbology::Other;
  std::string typeName;  // zbar's name, "QR-Code", "CODE-128", …
  std::string data;      // the decoded text
  bool operator==(const BarcodeSymbol&) const = default;
};

class BarcodeDecoder {
 public:
  BarcodeDecoder();
  ~BarcodeDecoder();
  BarcodeDecoder(const BarcodeDecoder&) = delete;
  BarcodeDecoder& operator=(const BarcodeDecoder&) = delete;

  void setSymbologyEnabled(BarcodeSymbology symbology, bool enabled);

  std::vector<BarcodeSymbol> decode(const Bitmap& bitmap);
  // Picture file bytes (PNG, JPEG, …); bytes that are no picture give nothing.
  std::vector<BarcodeSymbol> decodeFile(std::string_view bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rg::kits
