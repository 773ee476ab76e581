/*
 * Loads pictures by URL through a memory LRU cache, then a disk cache, then the network, and lets
 * callers store, read or remove pictures by key. load() checks memory on the main thread and hands
 * the disk read and the fetch to a worker. The worker posts progress and the result back to the
 * main loop, where a fetched picture is put into memory. Impl holds the memory cache, which is
 * touched on the main thread only, and a disk generation guarded by a mutex. Workers hold Impl
 * only weakly, so a pending load never keeps it alive.
 */
#include "platform/net/ImageLoader.h"

#include <png.h>

#include <cerrno>
#include <cstring>

#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/foundation/Text.h"
#include "platform/net/CurlTransport.h"

namespace rg::net {

// Held through a shared_ptr so that workers can take weak_ptrs to it.
struct ImageLoader::Impl {
  // Main thread only.
  std::list<std::pair<std::string, std::shared_ptr<Bitmap>>> lru;  // newest first
  // List iterators stay valid across splice and across erasing other nodes, so each stored
  // iterator keeps pointing at its own entry.
  std::unordered_map<std::string, decltype(lru)::iterator> index;
  // The sum of cost() over all entries; limit starts at 64 MiB.
  size_t bytes = 0;
  size_t limit = 64u << 20;
  int64_t maxPictureBytes = kMaxPictureBytes;
  // Counts loads whose result has not yet reached the main loop: load() raises it, and the posted
  // completion lowers it, cancelled or not.
  int loading = 0;  // main thread
  // Any thread: a worker writes the disk cache only for the generation it started in, so no
  // write outlives a clearDisk() (a test removes the folder right after).
  std::mutex diskMutex;
  uint64_t diskGeneration = 0;
  uint64_t generation() {
    std::lock_guard<std::mutex> lock(diskMutex);
    return diskGeneration;
  }

  // Four bytes per pixel, e.g. 100x50 with 5000 pixels costs 20000 bytes.
  static size_t cost(const Bitmap& b) { return b.pixels.size() * sizeof(uint32_t); }
  // Erasing first keeps a repeated key from being counted twice. Eviction drops the oldest entries
  // but always keeps the newest, so a 70 MiB picture under a 64 MiB limit stays cached alone.
  void put(const std::string& key, std::shared_ptr<Bitmap> image) {
    erase(key);
    bytes += cost(*image);
    lru.emplace_front(key, std::move(image));
    index[key] = lru.begin();
    while (bytes > limit && lru.size() > 1) erase(lru.back().first);
  }
  void erase(const std::string& key) {
    auto it = index.find(key);
    if (it == index.end()) return;
    bytes -= cost(*it->second->second);
    lru.erase(it->second);
    index.erase(it);
  }
  // A hit is spliced to the front, which marks it as most recently used without invalidating the
  // iterator in index.
  std::shared_ptr<Bitmap> get(const std::string& key) {
    auto it = index.find(key);
    if (it == index.end()) return nullptr;
    lru.splice(lru.begin(), lru, it->second);
    return it->second->second;
  }
};

namespace {

std::string cacheFolder() { return paths::join(paths::cachesDir(), "ImageCache"); }

// A cached picture within the bound a fetched one has; what cannot be one (no regular file, past
// the bound, empty) is set aside, and the picture is fetched anew.
std::optional<std::string> readCached(const std::string& file, int64_t maxBytes) {
  return paths::readKeptFile(file, maxBytes, "cached picture", false);
}

// Premultiplied native ARGB to straight RGBA for the PNG writer.
std::string encodePng(const Bitmap& b) {
  // An empty result means no PNG, and store() then skips the disk.
  if (b.width <= 0 || b.height <= 0 || b.pixels.size() < static_cast<size_t>(b.width) * b.height)
    return {};
  std::vector<unsigned char> rgba(static_cast<size_t>(b.width) * b.height * 4);
  for (size_t i = 0; i < static_cast<size_t>(b.width) * b.height; ++i) {
    uint32_t p = b.pixels[i];
    unsigned a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, bl = p & 255;
    // Undoes premultiplication with rounding, e.g. a=128, r=64 gives (16320+64)/128 = 128. The min
    // caps values above 255, and a=0 or a=255 leaves the channels as they are.
    if (a != 0 && a != 255) {
      r = std::min(255u, (r * 255 + a / 2) / a);
      g = std::min(255u, (g * 255 + a / 2) / a);
      bl = std::min(255u, (bl * 255 + a / 2) / a);
    }
    rgba[i * 4] = static_cast<unsigned char>(r);
    rgba[i * 4 + 1] = static_cast<unsigned char>(g);
    rgba[i * 4 + 2] = static_cast<unsigned char>(bl);
    rgba[i * 4 + 3] = static_cast<unsigned char>(a);
  }
  // libpng's simplified API needs a zeroed struct with its version set. The first call, with a
  // null buffer, only reports the needed size, and the second call writes the PNG.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(b.width);
  image.height = static_cast<png_uint_32>(b.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr) || size == 0)
    return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// Holds either a decoded image or an error.
struct Fetched {
  std::shared_ptr<Bitmap> image;
  OptError error;
};

// Worker thread: the network, then decoding, then the disk cache.
Fetched fetch(const std::string& url, double timeoutSeconds, int64_t maxBytes,
              const std::function<void(const std::string&)>& keep,
              const std::atomic<bool>* cancelled,
              const std::function<void(int64_t, int64_t)>& progress) {
  HttpRequest request;
  request.url = url;
  request.timeoutSeconds = timeoutSeconds;
  request.maxAnswerBytes = maxBytes;
  auto transport = HttpClient::shared().transport();
  Error error;
  std::optional<HttpResponse> response;
  // With the curl transport, progress is reported after each chunk. Other transports report it
  // once, with received equal to expected.
  if (auto* curl = dynamic_cast<CurlTransport*>(transport.get())) {
    std::string body;
    // Stays -1 until the response head supplies a length.
    int64_t expected = -1;
    CurlTransport::Streaming streaming;
    streaming.onHead = [&](const HttpResponse& head) {
      expected = head.expectedContentLength();
      return true;
    };
    streaming.onData = [&](const char* data, size_t size) {
      body.append(data, size);
      progress(static_cast<int64_t>(body.size()), expected);
      return true;
    };
    response = curl->sendStreaming(request, &error, cancelled, streaming);
    if (response) response->body = std::move(body);
  } else {
    response = transport->send(request, &error, cancelled);
    if (response)
      progress(static_cast<int64_t>(response->body.size()),
               static_cast<int64_t>(response->body.size()));
  }
  // Checked first, so a cancelled task reports cancellation even if an answer arrived.
  if (cancelled && cancelled->load()) return {nullptr, httpError(kHttpErrorCancelled)};
  if (!response) return {nullptr, error.domain.empty() ? httpError(kHttpErrorUnknown) : error};
  if (response->status < 200 || response->status > 299)
    return {nullptr, statusError(response->status)};
  Error decodeError;
  auto image = Bitmap::decode(response->body, &decodeError);
  if (!image)
    return {nullptr, decodeError.domain.empty()
                         ? httpError(kHttpErrorUnknown, "undecodable picture")
                         : decodeError};
  // Only bytes that decoded reach the disk cache.
  keep(response->body);
  return {image, std::nullopt};
}

}  // namespace

ImageLoader& ImageLoader::shared() {
  static ImageLoader loader;
  // Runs once, on the first call; the registered reset clears both memory and disk.
  static const bool registered = (registerSharedReset("ImageLoader", [] { loader.clear(); }), true);
  (void)registered;
  return loader;
}

ImageLoader::ImageLoader() : impl_(std::make_shared<Impl>()) {}
ImageLoader::~ImageLoader() = default;

// The file name is the MD5 hex of the key, which for load() is the URL.
std::string ImageLoader::diskPath(const std::string& key) const {
  return paths::join(cacheFolder(), text::md5Hex(key, false));
}

std::shared_ptr<HttpTask> ImageLoader::load(const std::string& url, Progress progress,
                                            Completion completion, double timeoutSeconds) {
  RG_ASSERT_MAIN_THREAD();
  auto task = std::make_shared<HttpTask>();
  // A memory hit completes synchronously and returns a task that does no work.
  if (auto image = impl_->get(url)) {
    if (completion) completion(image, std::nullopt);
    return task;
  }
  std::string file = diskPath(url);
  std::weak_ptr<Impl> impl = impl_;
  // Both values are read here on the main thread, because the worker must not touch Impl's
  // main-thread fields.
  const uint64_t generation = impl_->generation();
  const int64_t maxBytes = impl_->maxPictureBytes;
  ++impl_->loading;
  dispatchGlobal([task, url, file, timeoutSeconds, maxBytes, impl, generation,
                  progress = std::move(progress), completion = std::move(completion)]() mutable {
    Fetched result;
    // A disk file that fails to decode is fetched again from the network.
    if (auto bytes = readCached(file, maxBytes)) result.image = Bitmap::decode(*bytes);
    if (!result.image) {
      // Repeated byte counts are skipped; each posted update is dropped if the task has been
      // cancelled by the time it runs.
      int64_t lastPosted = -1;
      auto post = [&](int64_t received, int64_t expected) {
        if (!progress || received == lastPosted) return;
        lastPosted = received;
        RunLoop::main().post([task, progress, received, expected] {
          if (!task->isCancelled()) progress(received, expected);
        });
      };
      // Checks the generation and writes while holding diskMutex, so clearDisk() cannot run
      // between the check and the write.
      auto keep = [&](const std::string& bytes) {
        auto cache = impl.lock();
        if (!cache) return;
        std::lock_guard<std::mutex> lock(cache->diskMutex);
        if (cache->diskGeneration != generation) return;
        paths::createDirectories(cacheFolder());
        paths::writeFileAtomically(file, bytes);
      };
      result = fetch(url, timeoutSeconds, maxBytes, keep, task->cancelFlag(), post);
    }
    RunLoop::main().post(
        [task, url, impl, result = std::move(result), completion = std::move(completion)] {
          if (auto cache = impl.lock()) --cache->loading;
          // A cancelled load reports cancellation and its image is not put into memory, though
          // keep may already have written it to disk.
          if (task->isCancelled()) {
            if (completion) completion(nullptr, httpError(kHttpErrorCancelled));
            return;
          }
          if (auto cache = impl.lock(); cache && result.image) cache->put(url, result.image);
          if (completion) completion(result.image, result.error);
        });
  });
  return task;
}

int ImageLoader::loadsInFlight() const {
  RG_ASSERT_MAIN_THREAD();
  return impl_->loading;
}

// A load without progress callbacks, using the default timeout.
std::shared_ptr<HttpTask> ImageLoader::prefetch(const std::string& url, Completion completion) {
  return load(url, {}, std::move(completion));
}

// Decoding first rejects bytes that are not a picture. The memory cache is filled only after the
// disk write succeeds.
bool ImageLoader::storeData(std::string_view bytes, const std::string& key, Error* error) {
  RG_ASSERT_MAIN_THREAD();
  auto image = Bitmap::decode(bytes, error);
  if (!image) return false;
  // Oversized pictures are refused, because readCached() would set them aside anyway.
  if (static_cast<int64_t>(bytes.size()) > impl_->maxPictureBytes) {
    if (error)
      *error = Error(
          paths::kPathsErrorDomain, EFBIG, "图片过大，未存入缓存",
          std::to_string(bytes.size()) + " bytes, past " + std::to_string(impl_->maxPictureBytes));
    return false;
  }
  if (!paths::createDirectories(cacheFolder(), error) ||
      !paths::writeFileAtomically(diskPath(key), bytes, error))
    return false;
  impl_->put(key, image);
  return true;
}

// Disk failures are ignored here; the picture always goes into memory.
void ImageLoader::store(std::shared_ptr<Bitmap> image, const std::string& key, bool toDisk) {
  RG_ASSERT_MAIN_THREAD();
  if (!image) return;
  if (toDisk) {
    // Kept on disk within the bound it is read back with; a larger one stays in memory only.
    std::string png = encodePng(*image);
    if (!png.empty() && static_cast<int64_t>(png.size()) <= impl_->maxPictureBytes &&
        paths::createDirectories(cacheFolder()))
      paths::writeFileAtomically(diskPath(key), png);
  }
  impl_->put(key, std::move(image));
}

std::shared_ptr<Bitmap> ImageLoader::imageFromMemory(const std::string& key) const {
  RG_ASSERT_MAIN_THREAD();
  return impl_->get(key);
}

// A picture that decodes from disk is also put into memory.
std::shared_ptr<Bitmap> ImageLoader::imageFromDisk(const std::string& key) {
  RG_ASSERT_MAIN_THREAD();
  auto bytes = readCached(diskPath(key), impl_->maxPictureBytes);
  if (!bytes) return nullptr;
  auto image = Bitmap::decode(*bytes);
  if (image) impl_->put(key, image);
  return image;
}

// Tests only that the path exists, not its size or whether it decodes.
bool ImageLoader::diskExists(const std::string& key) const { return paths::exists(diskPath(key)); }

void ImageLoader::remove(const std::string& key) {
  RG_ASSERT_MAIN_THREAD();
  impl_->erase(key);
  paths::removePath(diskPath(key));
}

// Loads in flight are unaffected, and one that finishes afterwards still puts its picture into
// memory.
void ImageLoader::clearMemory() {
  RG_ASSERT_MAIN_THREAD();
  impl_->lru.clear();
  impl_->index.clear();
  impl_->bytes = 0;
}

// Can be called from any thread. Raising the generation stops workers started before this call
// from writing files afterwards.
void ImageLoader::clearDisk() {
  std::lock_guard<std::mutex> lock(impl_->diskMutex);
  ++impl_->diskGeneration;
  paths::removePath(cacheFolder());
}

void ImageLoader::clear() {
  clearMemory();
  clearDisk();
}

// Applies only to loads started afterwards, since load() copies the value.
void ImageLoader::setMaxPictureBytes(int64_t bytes) {
  RG_ASSERT_MAIN_THREAD();
  impl_->maxPictureBytes = bytes;
}

// Evicts the oldest entries immediately, always keeping the newest one.
void ImageLoader::setMemoryLimit(size_t bytes) {
  RG_ASSERT_MAIN_THREAD();
  impl_->limit = bytes;
  while (impl_->bytes > impl_->limit && impl_->lru.size() > 1)
    impl_->erase(impl_->lru.back().first);
}

}  // namespace rg::net
