#pragma once
// Pictures of the seed e-vouchers as a customer would hold them up to the camera: each code as a
// Code 128 bar code with its digits under it, black on white, as PNG bytes.
#include <map>
#include <string>
#include <vector>

namespace rg::sandbox {

// The PNG of one voucher code; empty when the code cannot be drawn.
std::string voucherPicturePng(const std::string& code);
// "voucher_<code>.png" → PNG bytes for each code that can be drawn.
std::map<std::string, std::string> voucherPictures(const std::vector<std::string>& codes);

}  // namespace rg::sandbox
