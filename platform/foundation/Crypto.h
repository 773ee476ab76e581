#pragma once
// The crypto library (libcrypto), opened through the loader when first used rather than linked:
// the first frame never needs it, and loading it at start costs a few milliseconds. Any thread;
// each call opens the library if nothing has yet. When it cannot be opened, every call fails.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rg::crypto {

// Opens and initialises the library now, if that has not happened yet; false when it cannot be
// opened. Its exit handler is registered then, and the worker pool's stop right after it, so the
// workers end (each freeing its crypto state) before the library cleans up. The HTTP library's
// opening calls this first, since libcurl initialises this same library.
bool open();

std::optional<std::array<unsigned char, 16>> md5(std::string_view bytes);
// Fills `out` from the library's strong random source; false when the source failed.
bool randomBytes(void* out, size_t size);
// Base64 on one line, as the library's block encoder writes it.
std::string base64Encode(std::string_view bytes);
// Base64 as the library's decoder reads it (line breaks allowed); nullopt when malformed.
std::optional<std::string> base64Decode(std::string_view text);
// Triple DES (three keys) in CBC mode with PKCS#7 padding; nullopt when the library refuses
// (a decryption whose padding is wrong).
std::optional<std::string> tripleDesCbc(bool encrypt, const std::array<unsigned char, 24>& key,
                                        const std::array<unsigned char, 8>& iv,
                                        std::string_view input);

}  // namespace rg::crypto
