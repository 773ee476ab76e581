#include "src/Utility/VTConfigHelper.h"

#include <mutex>

#include "platform/foundation/Bundle.h"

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
