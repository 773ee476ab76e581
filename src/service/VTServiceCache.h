#pragma once
// Answers that change rarely, kept as files with an expiry; the index is the local store's
// `ServiceCacheEntity`.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Dates.h"
#include "platform/store/ObjectStore.h"
#include "src/service/VTWebServiceRequest.h"

class VTServiceCache {
 public:
  // A kept answer is read back within the bound it arrived within. A file there that cannot be
  // one (no regular file, past the bound, empty) is set aside, logged, and answers as a miss; an
  // answer past it is not kept.
  static constexpr int64_t kMaxCachedBytes = kVTMaxAnswerBytes;

  static VTServiceCache& sharedCache();
  // The entity to declare in the application's store model.
  static rg::store::EntityDescription serviceCacheEntityDescription();

  // "action" or "action?k=v&k=v" (parameters in name order, whatever order they were given in);
  // "(null)" stands for a missing action.
  static std::optional<std::string> keyWithAction(const std::optional<std::string>& action,
                                                  const VTParameters& parameters = {});

  // Stores with an expiry one day from now.
  void storeServiceCache(const std::string& data, const std::string& key);
  // No expiry: kept until cleared.
  void storeServiceCache(const std::string& data, const std::string& key,
                         const std::optional<rg::dates::Date>& expired);
  std::optional<std::string> serviceCacheDataForKey(const std::string& key);
  void clearCache();

  std::optional<std::string> cacheDataForKey(const std::string& key) const;
  void storeCache(const std::string& data, const std::string& key) const;
  static std::string cachedFileNameForKey(const std::string& key);
  std::string defaultCachePathForKey(const std::string& key) const;
  static std::string cachePathForKey(const std::string& key, const std::string& path);
  void initDiskCachePath();
  const std::string& diskCachePath() const { return diskCachePath_; }

  // The store holding the index; the shared store by default.
  void setStore(std::shared_ptr<rg::store::ObjectStore> store) { store_ = std::move(store); }
  std::shared_ptr<rg::store::ObjectStore> store() const;

  VTServiceCache();

 private:
  std::string diskCachePath_;
  std::shared_ptr<rg::store::ObjectStore> store_;
};
