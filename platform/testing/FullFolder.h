#pragma once
// A folder of fixed room that a test fills up, as a disk fills: a small tmpfs mounted on it in a
// mount namespace of the test thread's own, so that nothing stays mounted once the process ends.
// Once it is full, every write that needs new room fails with ENOSPC (a new file's bytes, a file
// that grows), while bytes a file already holds can still be written over. Mounting needs the
// right to (root); mounted() says whether the folder is one, and why() why not.
//
// Only the thread that made the first FullFolder (the test's main thread) and the threads it
// starts afterwards see the mounts: the application's files are written on the main thread.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace rg::testing {

class FullFolder {
 public:
  explicit FullFolder(std::string path, int64_t bytes = int64_t{16} << 20)
      : path_(std::move(path)) {
    std::error_code ignored;
    std::filesystem::create_directories(path_, ignored);
    why_ = privateMounts();
    if (!why_.empty()) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why_ = "cannot mount a folder of fixed room: " + std::string(std::strerror(errno));
      return;
    }
    mounted_ = true;
  }
  ~FullFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  FullFolder(const FullFolder&) = delete;
  FullFolder& operator=(const FullFolder&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

  // Takes all the room left; true once a write found none.
  bool fill() {
    const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> zeros(64 * 1024, 0);
    size_t chunk = zeros.size();
    for (;;) {
      const ssize_t n = ::write(fd, zeros.data(), chunk);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      // The last page may still take less than a chunk.
      if (n < 0 && errno == ENOSPC && chunk > 1) {
        chunk /= 2;
        continue;
      }
      break;
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
  }
  // Gives the room taken by fill() back.
  void makeRoom() { ::unlink(filler().c_str()); }

 private:
  std::string filler() const { return path_ + "/.filler"; }

  // Empty once this thread has mount namespace of its own, whose mounts go nowhere else.
  static std::string privateMounts() {
    static const std::string failed = [] {
      if (::unshare(CLONE_NEWNS) != 0)
        return "no mount namespace of its own: " + std::string(std::strerror(errno));
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "cannot keep mounts private: " + std::string(std::strerror(errno));
      return std::string();
    }();
    return failed;
  }

  std::string path_, why_;
  bool mounted_ = false;
};

}  // namespace rg::testing
