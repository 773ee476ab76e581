#include "src/Utility/VTConfigHelper.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Text.h"

namespace {
rg::ValueDict& configStore() {
  static rg::ValueDict config;
  return config;
}
std::once_flag configOnce;
std::once_flag cardOnce;
std::optional<rg::ValueDict> cardInfo;
}  // namespace

void VTConfigHelper::initConfig() {
  auto value = rg::Bundle::main().propertyList("AppConfig");
  configStore() = value && value->isDict() ? value->asDict() : rg::ValueDict{};
}

const rg::ValueDict& VTConfigHelper::sharedConfig() {
  std::call_once(configOnce, [] { initConfig(); });
  return configStore();
}

const std::optional<rg::ValueDict>& VTConfigHelper::getMemberCardInfo() {
  std::call_once(cardOnce, [] {
    auto value = rg::Bundle::main().propertyList("MemberCardInfo");
    if (value && value->isDict()) cardInfo = value->asDict();
  });
  return cardInfo;
}

std::string VTConfigHelper::stringForKey(const std::string& key) {
  const auto& config = sharedConfig();
  auto it = config.find(key);
  return it == config.end() ? std::string() : it->second.asString();
}

void VTConfigHelper::setValueForKey(const std::string& key, std::optional<rg::Value> value) {
  sharedConfig();
  if (value)
    configStore()[key] = std::move(*value);
  else
    configStore().erase(key);
}

namespace {
constexpr char kTripleDESVector[] = "Rg3Des!8";  // 8 ASCII characters, not a secret

std::string base64Encode(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> base64Decode(const std::string& text) {
  std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(),
                                                                      EVP_ENCODE_CTX_free);
  if (!ctx) return std::nullopt;
  std::string out(text.size() / 4 * 3 + 4, '\0');
  int len = 0, tail = 0;
  EVP_DecodeInit(ctx.get());
  if (EVP_DecodeUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                       reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<int>(text.size())) < 0)
    return std::nullopt;
  if (EVP_DecodeFinal(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) != 1)
    return std::nullopt;
  out.resize(static_cast<size_t>(len + tail));
  return out;
}
}  // namespace

std::optional<std::string> VTConfigHelper::TripleDES(const std::string& text, int encryptOrDecrypt,
                                                     const std::string& key) {
  if (encryptOrDecrypt != 0 && encryptOrDecrypt != 1) return std::nullopt;
  const bool encrypt = encryptOrDecrypt == 0;
  std::string input = text;
  if (!encrypt) {
    auto decoded = base64Decode(text);
    if (!decoded) return std::nullopt;
    input = std::move(*decoded);
  }
  unsigned char keyBytes[24] = {0};
  std::copy_n(key.begin(), std::min<size_t>(key.size(), sizeof keyBytes), keyBytes);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, keyBytes,
                                reinterpret_cast<const unsigned char*>(kTripleDESVector),
                                encrypt ? 1 : 0) != 1)
    return std::nullopt;
  std::string out(input.size() + 16, '\0');
  int len = 0, tail = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + len, &tail) != 1)
    return std::nullopt;
  out.resize(static_cast<size_t>(len + tail));
  if (encrypt) return base64Encode(out);
  if (!rg::text::isValidUTF8(out)) return std::nullopt;
  return out;
}
