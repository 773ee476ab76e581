#pragma once
// Pictures from addresses, with a memory cache and a disk cache under a key (the address by
// default). Disk files are named by the lower-case MD5 of the key, in <caches>/ImageCache.
// Main thread only; progress and completion run on it.
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Bitmap.h"
#include "platform/foundation/Error.h"
#include "platform/net/HttpClient.h"

namespace rg::net {

// The most bytes a fetched picture may have. The pictures shown are posters, banners and start
// pictures on a screen of 640 x 1136 pixels: one that fills it is under 3 MB even uncompressed
// (4 bytes a pixel), and the decoder takes at most 4096 x 4096 pixels, which a photograph stores
// in a few megabytes. The seed's largest picture is a few kilobytes.
inline constexpr int64_t kMaxPictureBytes = int64_t{16} << 20;

class ImageLoader {
 public:
  static ImageLoader& shared();
  ImageLoader();
  ~ImageLoader();

  using Progress = std::function<void(int64_t received, int64_t expected)>;  // expected -1: unknown
  using Completion = std::function<void(std::shared_ptr<Bitmap> image, OptError error)>;

  // Memory, then disk, then the network; what is fetched is kept in both caches under `url`.
  // A memory hit completes at once (inside this call); everything else later. A failed or
  // undecodable picture completes with an error and caches nothing. Cancelling the task
  // completes with kHttpErrorCancelled.
  std::shared_ptr<HttpTask> load(const std::string& url, Progress progress, Completion completion,
                                 double timeoutSeconds = 60);
  // Downloads into the caches (nothing when already on disk); the completion is optional.
  std::shared_ptr<HttpTask> prefetch(const std::string& url, Completion completion = {});

  // Cache by key. The disk keeps a picture within the bound of a fetched one (setMaxPictureBytes)
  // and reads it back within it: a file there that cannot be a picture (no regular file, past the
  // bound, empty) is set aside, logged, and the picture fetched anew.
  bool storeData(std::string_view bytes, const std::string& key,
                 Error* error = nullptr);  // decodable and within the bound only
  void store(std::shared_ptr<Bitmap> image, const std::string& key,
             bool toDisk = true);  // disk: PNG, when within the bound
  std::shared_ptr<Bitmap> imageFromMemory(const std::string& key) const;
  std::shared_ptr<Bitmap> imageFromDisk(const std::string& key);  // decodes; fills the memory cache
  bool diskExists(const std::string& key) const;
  std::string diskPath(const std::string& key) const;
  void remove(const std::string& key);  // memory and disk
  void clearMemory();
  void clearDisk();
  void clear();

  // Loads started and not yet completed (a memory hit completes at once and never counts).
  int loadsInFlight() const;

  // The memory cache forgets the oldest pictures beyond this many pixel bytes.
  void setMemoryLimit(size_t bytes);
  // The most bytes a fetched picture may have (kMaxPictureBytes unless set): a larger answer fails
  // as unusable (kHttpErrorBadServerResponse) before it is read on. Loads started later take it.
  void setMaxPictureBytes(int64_t bytes);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;  // workers hold it weakly
};

}  // namespace rg::net
