/*
 * Holds the process-wide application configuration and member-card dictionary, each loaded once
 * from a bundle property list under std::call_once, and wraps Triple-DES with Base64 for text. The
 * configuration sits in a function-local static, so stringForKey and setValueForKey work on the
 * very dictionary that sharedConfig returns.
 */
#include "src/Utility/VTConfigHelper.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/Text.h"

namespace {
// A function-local static, built on first call.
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
  // A missing resource or one that is not a dictionary leaves an empty dictionary.
  configStore() = value && value->isDict() ? value->asDict() : rg::ValueDict{};
}

const rg::ValueDict& VTConfigHelper::sharedConfig() {
  std::call_once(configOnce, [] { initConfig(); });
  return configStore();
}

const std::optional<rg::ValueDict>& VTConfigHelper::getMemberCardInfo() {
  std::call_once(cardOnce, [] {
    auto value = rg::Bundle::main().propertyList("MemberCardInfo");
    // A missing resource leaves cardInfo empty, and call_once means it is never looked up again.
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
  // Forces the first load now; otherwise a later first sharedConfig call would run initConfig and
  // wipe out this change.
  sharedConfig();
  if (value)
    configStore()[key] = std::move(*value);
  else
    configStore().erase(key);
}

namespace {
constexpr char kTripleDESVector[] = "Rg3Des!8";  // 8 ASCII characters, not a secret
}  // namespace

std::optional<std::string> VTConfigHelper::TripleDES(const std::string& text, int encryptOrDecrypt,
                                                     const std::string& key) {
  // 0 encrypts and 1 decrypts; any other value answers nothing.
  if (encryptOrDecrypt != 0 && encryptOrDecrypt != 1) return std::nullopt;
  const bool encrypt = encryptOrDecrypt == 0;
  std::string input = text;
  if (!encrypt) {
    auto decoded = rg::crypto::base64Decode(text);
    if (!decoded) return std::nullopt;
    input = std::move(*decoded);
  }
  std::array<unsigned char, 24> keyBytes{};
  // Longer keys are cut to 24 bytes; a 10-byte key leaves bytes 10 to 23 as zero.
  std::copy_n(key.begin(), std::min(key.size(), keyBytes.size()), keyBytes.begin());
  std::array<unsigned char, 8> vector{};
  std::copy_n(kTripleDESVector, vector.size(), vector.begin());
  auto out = rg::crypto::tripleDesCbc(encrypt, keyBytes, vector, input);
  if (!out) return std::nullopt;
  if (encrypt) return rg::crypto::base64Encode(*out);
  // Decrypted bytes that are not valid UTF-8, as a wrong key usually yields, answer nothing.
  if (!rg::text::isValidUTF8(*out)) return std::nullopt;
  return out;
}
