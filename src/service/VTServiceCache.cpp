/*
 * Keeps rarely changing service answers as files under the caches folder. Each file is named by a
 * digest of its request key and indexed by one store record that carries the expiry. Writing
 * inserts a record and then the file; reading trusts only the newest record for a key and drops
 * the others. Expired or unreadable entries are removed on read and answer as a miss. The store
 * can be swapped with `setStore`, and a registered shared reset puts it back to the shared
 * default.
 */
#include "src/service/VTServiceCache.h"

#include <algorithm>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/foundation/Text.h"

namespace {
constexpr const char* kEntity = "ServiceCacheEntity";
}

// The instance is allocated once and never deleted. The reset hook runs its registration only once
// and clears only the store override, so the path and files stay.
VTServiceCache& VTServiceCache::sharedCache() {
  static VTServiceCache* cache = new VTServiceCache();
  static const bool registered =
      (rg::registerSharedReset("VTServiceCache", [] { cache->setStore(nullptr); }), true);
  (void)registered;
  return *cache;
}

VTServiceCache::VTServiceCache() { initDiskCachePath(); }

rg::store::EntityDescription VTServiceCache::serviceCacheEntityDescription() {
  using rg::store::AttributeType;
  return {kEntity,
          {{"storeKey", AttributeType::Text},
           {"storePath", AttributeType::Text},
           {"type", AttributeType::Integer},
           {"createAt", AttributeType::Date},
           {"expiredAt", AttributeType::Date}}};
}

std::shared_ptr<rg::store::ObjectStore> VTServiceCache::store() const {
  // With no store set, the shared object store is used; when that is absent too, the callers below
  // skip the index.
  return store_ ? store_ : rg::store::ObjectStore::shared();
}

void VTServiceCache::initDiskCachePath() {
  diskCachePath_ = rg::paths::join(rg::paths::cachesDir(), "ReelgateCaches");
}

std::optional<std::string> VTServiceCache::keyWithAction(const std::optional<std::string>& action,
                                                         const VTParameters& parameters) {
  // A key exists only when there is an action or at least one parameter; with neither, the answer
  // is not cached.
  if (!action && parameters.empty()) return std::nullopt;
  std::string a = action.value_or("(null)");
  if (parameters.empty()) return a;
  // "%", "&" and "=" inside a name or value are escaped, so that two parameter sets never share
  // a key ({a:"1&b=2"} and {a:1, b:2}).
  auto escape = [](const std::string& s) {
    std::string out;
    out.reserve(s.size());
    // "%" is escaped as well, so a value already holding "%26" stays distinct from an escaped "&".
    // Example: {a:"1&b=2%"} gives "a?a=1%26b%3D2%25".
    for (char c : s) {
      if (c == '%')
        out += "%25";
      else if (c == '&')
        out += "%26";
      else if (c == '=')
        out += "%3D";
      else
        out += c;
    }
    return out;
  };
  // Names in sorted order, not the order they were given: the same parameters give the same key
  // however a caller built them, and keys stored before stay valid.
  std::vector<const VTParameters::value_type*> sorted;
  sorted.reserve(parameters.size());
  for (const auto& pair : parameters) sorted.push_back(&pair);
  // The sort compares raw names before escaping; names are unique within a parameter set, so the
  // order is total.
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  std::string query;
  for (const auto* pair : sorted)
    query += (query.empty() ? "" : "&") + escape(pair->first) + "=" + escape(pair->second);
  return a + "?" + query;
}

std::string VTServiceCache::cachedFileNameForKey(const std::string& key) {
  // The file name depends only on the key, so the same request always maps to the same file.
  return rg::text::md5Hex(key, false);
}
std::string VTServiceCache::cachePathForKey(const std::string& key, const std::string& path) {
  return rg::paths::join(path, cachedFileNameForKey(key));
}
std::string VTServiceCache::defaultCachePathForKey(const std::string& key) const {
  return cachePathForKey(key, diskCachePath_);
}

std::optional<std::string> VTServiceCache::cacheDataForKey(const std::string& key) const {
  // Reading is bounded by the same limit that `storeCache` and `storeServiceCache` enforce on
  // writing.
  return rg::paths::readKeptFile(defaultCachePathForKey(key), kMaxCachedBytes, "cached answer",
                                 false);
}

void VTServiceCache::storeCache(const std::string& data, const std::string& key) const {
  // An answer past the bound is dropped here as well, so a direct call cannot leave a file that
  // reads could never return.
  if (static_cast<int64_t>(data.size()) > kMaxCachedBytes) return;
  // The folder is created on demand because `clearCache` or a fresh install may leave it missing.
  if (!rg::paths::isDirectory(diskCachePath_)) rg::paths::createDirectories(diskCachePath_);
  rg::paths::writeFileAtomically(defaultCachePathForKey(key), data);
}

void VTServiceCache::storeServiceCache(const std::string& data, const std::string& key) {
  // Example: stored at time t, the entry answers through t+86400 and is dropped on the first read
  // after.
  storeServiceCache(data, key, rg::dates::now() + std::chrono::seconds(86400));
}

void VTServiceCache::storeServiceCache(const std::string& data, const std::string& key,
                                       const std::optional<rg::dates::Date>& expired) {
  // Over the bound, neither a record nor a file is written, so a later read is a plain miss.
  if (static_cast<int64_t>(data.size()) > kMaxCachedBytes) {
    rg::log("WARN", "answer cache: " + std::to_string(data.size()) + " bytes for " +
                        cachedFileNameForKey(key) + ", past " + std::to_string(kMaxCachedBytes) +
                        ": not kept");
    return;
  }
  if (auto s = store()) {
    std::vector<std::pair<std::string, rg::store::StoreValue>> values = {
        {"createAt", rg::store::StoreValue(rg::dates::now())},
        {"storePath", rg::store::StoreValue(defaultCachePathForKey(key))},
        {"storeKey", rg::store::StoreValue(cachedFileNameForKey(key))},
        {"type", rg::store::StoreValue(0)}};
    if (expired) values.push_back({"expiredAt", rg::store::StoreValue(*expired)});
    // A record is saved only when the insert succeeded, but the file below is written even without
    // a store or after a failed insert.
    if (s->insert(kEntity, values)) s->save();
  }
  storeCache(data, key);
}

std::optional<std::string> VTServiceCache::serviceCacheDataForKey(const std::string& key) {
  auto s = store();
  if (!s) return std::nullopt;
  rg::store::FetchRequest request{
      kEntity, {{"storeKey", rg::store::StoreValue(cachedFileNameForKey(key))}}, {}};
  auto records = s->fetch(request);
  if (records.empty()) return std::nullopt;
  // The newest record (insertion order) is the one that counts.
  auto kept = records.back();
  records.pop_back();
  for (auto& r : records) s->remove(r);
  // The check is strictly "later than", so at exactly the expiry the entry is still returned; a
  // record with no "expiredAt" never expires.
  if (auto expiry = kept->date("expiredAt"); expiry && rg::dates::now() > *expiry) {
    // The recorded path is preferred and the key's default path is the fallback, so the file
    // removed is the one that was written.
    std::string path = kept->text("storePath", defaultCachePathForKey(key));
    if (rg::paths::exists(path)) rg::paths::removePath(path);
    s->remove(kept);
    return std::nullopt;
  }
  auto data = cacheDataForKey(key);
  // A record whose file is gone or unreadable is removed, so the next store for that key starts
  // clean.
  if (!data) {
    s->remove(kept);
    return std::nullopt;
  }
  return data;
}

void VTServiceCache::clearCache() {
  // The folder is removed and recreated, leaving it existing but empty; the index records go with
  // it and are saved.
  rg::paths::removePath(diskCachePath_);
  rg::paths::createDirectories(diskCachePath_);
  if (auto s = store()) {
    s->removeAll(kEntity);
    s->save();
  }
}
