/*
 * Loads libcrypto at first use and wraps a few of its calls: MD5, random bytes, base64 in both
 * directions, and triple DES in CBC mode. A function-local static binds every entry point once,
 * and each wrapper asks opened() for that table, returning an empty or failed result when loading,
 * binding or initialising went wrong. Each wrapper that needs a library context makes its own and
 * frees it before returning, so calls share nothing but the table.
 */
#include "platform/foundation/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/SharedLibrary.h"

namespace rg::crypto {

namespace {

// Entry points bound by name from the loaded library; ready is true only when binding reported no
// error and initialisation returned 1.
struct Library {
  decltype(&OPENSSL_init_crypto) initCrypto = nullptr;
  decltype(&EVP_md5) md5 = nullptr;
  decltype(&EVP_MD_CTX_new) mdNew = nullptr;
  decltype(&EVP_MD_CTX_free) mdFree = nullptr;
  decltype(&EVP_DigestInit_ex) digestInit = nullptr;
  decltype(&EVP_DigestUpdate) digestUpdate = nullptr;
  decltype(&EVP_DigestFinal_ex) digestFinal = nullptr;
  decltype(&RAND_bytes) randBytes = nullptr;
  decltype(&EVP_EncodeBlock) encodeBlock = nullptr;
  decltype(&EVP_ENCODE_CTX_new) encodeNew = nullptr;
  decltype(&EVP_ENCODE_CTX_free) encodeFree = nullptr;
  decltype(&EVP_DecodeInit) decodeInit = nullptr;
  decltype(&EVP_DecodeUpdate) decodeUpdate = nullptr;
  decltype(&EVP_DecodeFinal) decodeFinal = nullptr;
  decltype(&EVP_des_ede3_cbc) desEde3Cbc = nullptr;
  decltype(&EVP_CIPHER_CTX_new) cipherNew = nullptr;
  decltype(&EVP_CIPHER_CTX_free) cipherFree = nullptr;
  decltype(&EVP_CipherInit_ex) cipherInit = nullptr;
  decltype(&EVP_CipherUpdate) cipherUpdate = nullptr;
  decltype(&EVP_CipherFinal_ex) cipherFinal = nullptr;
  bool ready = false;
};

// The lambda runs once for the process, so a library that failed to load or initialise is never
// retried; every later call gets nullptr.
const Library* opened() {
  // Never freed: work still running as the process ends may call into it.
  static const Library* library = [] {
    auto* l = new Library;
    SharedLibrary lib("libcrypto.so.3");
    lib.bind("OPENSSL_init_crypto", l->initCrypto);
    lib.bind("EVP_md5", l->md5);
    lib.bind("EVP_MD_CTX_new", l->mdNew);
    lib.bind("EVP_MD_CTX_free", l->mdFree);
    lib.bind("EVP_DigestInit_ex", l->digestInit);
    lib.bind("EVP_DigestUpdate", l->digestUpdate);
    lib.bind("EVP_DigestFinal_ex", l->digestFinal);
    lib.bind("RAND_bytes", l->randBytes);
    lib.bind("EVP_EncodeBlock", l->encodeBlock);
    lib.bind("EVP_ENCODE_CTX_new", l->encodeNew);
    lib.bind("EVP_ENCODE_CTX_free", l->encodeFree);
    lib.bind("EVP_DecodeInit", l->decodeInit);
    lib.bind("EVP_DecodeUpdate", l->decodeUpdate);
    lib.bind("EVP_DecodeFinal", l->decodeFinal);
    lib.bind("EVP_des_ede3_cbc", l->desEde3Cbc);
    lib.bind("EVP_CIPHER_CTX_new", l->cipherNew);
    lib.bind("EVP_CIPHER_CTX_free", l->cipherFree);
    lib.bind("EVP_CipherInit_ex", l->cipherInit);
    lib.bind("EVP_CipherUpdate", l->cipherUpdate);
    lib.bind("EVP_CipherFinal_ex", l->cipherFinal);
    // Initialising registers the library's exit handler; the pool's stop, registered after it,
    // runs before it. The digests are what libcurl's start asks for anyway.
    l->ready = lib.error().empty() && l->initCrypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr) == 1;
    if (l->ready) std::atexit(stopGlobalWork);
    return l;
  }();
  return library->ready ? library : nullptr;
}

}  // namespace

bool open() { return opened() != nullptr; }

std::optional<std::array<unsigned char, 16>> md5(std::string_view bytes) {
  const Library* l = opened();
  if (!l) return std::nullopt;
  std::array<unsigned char, 16> digest{};
  unsigned int len = 0;
  EVP_MD_CTX* ctx = l->mdNew();
  // Short-circuiting stops at the first failing step, and the length check refuses any digest that
  // is not 16 bytes; the context is freed on both outcomes before the result is looked at.
  bool ok = ctx && l->digestInit(ctx, l->md5(), nullptr) == 1 &&
            l->digestUpdate(ctx, bytes.data(), bytes.size()) == 1 &&
            l->digestFinal(ctx, digest.data(), &len) == 1 && len == digest.size();
  l->mdFree(ctx);
  if (!ok) return std::nullopt;
  return digest;
}

bool randomBytes(void* out, size_t size) {
  const Library* l = opened();
  return l && l->randBytes(static_cast<unsigned char*>(out), static_cast<int>(size)) == 1;
}

std::string base64Encode(std::string_view bytes) {
  const Library* l = opened();
  if (!l) return {};
  // Four characters for each started group of three bytes, plus one for the NUL the encoder
  // writes; e.g. 4 bytes make 2 groups, 8 + 1 = 9. The returned count leaves out the NUL, so the
  // resize drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = l->encodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                         reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  const Library* l = opened();
  if (!l) return std::nullopt;
  std::unique_ptr<EVP_ENCODE_CTX, decltype(l->encodeFree)> ctx(l->encodeNew(), l->encodeFree);
  if (!ctx) return std::nullopt;
  // Every 4 characters decode to at most 3 bytes, and the extra 4 bytes take a trailing partial
  // group; e.g. 8 characters reserve 6 + 4 = 10.
  std::string out(text.size() / 4 * 3 + 4, '\0');
  int len = 0, tail = 0;
  l->decodeInit(ctx.get());
  // A negative return means malformed input; other returns mean the text was read and decoding
  // continues.
  if (l->decodeUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size())) < 0)
    return std::nullopt;
  // The final step writes any leftover bytes after the len already produced and returns 1 only
  // when the input ended well.
  if (l->decodeFinal(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) != 1)
    return std::nullopt;
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

std::optional<std::string> tripleDesCbc(bool encrypt, const std::array<unsigned char, 24>& key,
                                        const std::array<unsigned char, 8>& iv,
                                        std::string_view input) {
  const Library* l = opened();
  if (!l) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(l->cipherFree)> ctx(l->cipherNew(), l->cipherFree);
  if (!ctx || l->cipherInit(ctx.get(), l->desEde3Cbc(), nullptr, key.data(), iv.data(),
                            encrypt ? 1 : 0) != 1)
    return std::nullopt;
  // Padding adds at most one 8-byte block, so 16 spare bytes always suffice; e.g. 23 bytes encrypt
  // to 24.
  std::string out(input.size() + 16, '\0');
  int len = 0, tail = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // The final step adds the padding when encrypting and checks and strips it when decrypting,
  // where input that is not whole blocks or has wrong padding is refused.
  if (l->cipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(input.data()),
                      static_cast<int>(input.size())) != 1 ||
      l->cipherFinal(ctx.get(), o + len, &tail) != 1)
    return std::nullopt;
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

}  // namespace rg::crypto
