#pragma once
// A resumable download into a folder. Bytes arrive in a partial file outside the target folder
// (under the temporary folder), so a run that stops keeps them for the next; the file appears in
// the target folder, by a rename, only when complete. The request's time-out bounds connecting
// and each silence, not the whole transfer; its answer bound (maxAnswerBytes) bounds the whole
// file, the bytes held from earlier runs included. Main thread only; callbacks on it.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/HttpClient.h"

namespace rg::net {

class Download : public std::enable_shared_from_this<Download> {
 public:
  enum class State { Idle, Running, Paused, Completed, Failed, Cancelled };

  // `fileName` must be one safe path component (else start() fails with kHttpErrorBadURL).
  static std::shared_ptr<Download> make(HttpRequest request, std::string targetFolder,
                                        std::string fileName);

  // Bytes held (earlier runs included) and the expected total, -1 when unknown. Never
  // decreasing.
  std::function<void(int64_t bytesSoFar, int64_t expectedTotal)> onProgress;
  // Once per finished run: the file's path on success, or an error. Not called for pause or
  // cancel.
  std::function<void(const std::string& path, OptError error)> onCompletion;

  void start();   // starts or resumes; does nothing while running or once completed
  void pause();   // stops the transfer, keeps the partial bytes
  void cancel();  // stops the transfer and throws the partial bytes away

  State state() const { return state_; }
  int64_t bytesSoFar() const { return lastBytes_; }
  int64_t expectedTotal() const { return lastTotal_; }
  std::string targetPath() const;
  std::string partialPath() const;  // where the bytes wait until complete
  const HttpRequest& request() const { return request_; }

  struct RunResult;

 private:
  Download(HttpRequest request, std::string targetFolder, std::string fileName);
  void launch();
  void finished(const RunResult& result);
  void report(int64_t bytes, int64_t total);

  HttpRequest request_;
  std::string targetFolder_;
  std::string fileName_;
  State state_ = State::Idle;
  bool workerActive_ = false;
  bool pendingStart_ = false;
  std::shared_ptr<std::atomic<bool>> stop_;
  uint64_t generation_ = 0;
  int64_t lastBytes_ = 0;
  int64_t lastTotal_ = -1;
};

}  // namespace rg::net
