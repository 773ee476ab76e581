/*
 * Runs each download attempt on a global worker through dispatchGlobal, while every state change
 * stays on the main thread. start() begins a run through launch(), and the worker's end comes back
 * to finished(); workerActive_ and pendingStart_ make sure only one run touches the partial at a
 * time. runTransfer streams into a partial file named from the URL and the target, resumes from
 * that file's size with a Range request, and starts once more from scratch when the range is
 * refused. Progress and results come back as posts to the main loop, and progress posts carry a
 * generation so those from a superseded run are dropped.
 */
#include "platform/net/Download.h"

#include <cstdio>
#include <filesystem>

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/net/CurlTransport.h"

namespace fs = std::filesystem;

namespace rg::net {

// The outcome of one worker run, read by finished(): ok means the partial holds the whole file,
// stopped means the stop flag was seen, and otherwise error says what failed.
struct Download::RunResult {
  bool ok = false;
  bool stopped = false;
  Error error;
};

namespace {

using ProgressFn = std::function<void(int64_t bytes, int64_t total)>;

// "bytes 100-199/200" → start 100, total 200 (-1 for "*").
bool parseContentRange(const std::string& value, int64_t* start, int64_t* total) {
  long long a = 0, b = 0;
  char rest[32] = {0};
  // A value with no slash part makes the scan return fewer than 3, so the header is rejected;
  // after the slash, anything that is not all digits, "*" included, gives a total of -1.
  if (std::sscanf(value.c_str(), "bytes %lld-%lld/%31s", &a, &b, rest) != 3) return false;
  *start = a;
  std::string t = rest;
  *total =
      (t == "*" || t.find_first_not_of("0123456789") != std::string::npos) ? -1 : std::stoll(t);
  return true;
}

// A missing or unreadable partial counts as 0 bytes, so the run then asks for the whole file
// without a Range header.
int64_t fileSize(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

// Runs on the worker thread and returns ok only when the partial holds the whole answer; progress
// is always given in bytes from the start of the file, earlier runs included.
Download::RunResult runTransfer(const HttpRequest& request, const std::string& partial,
                                const std::shared_ptr<std::atomic<bool>>& stop,
                                const ProgressFn& progress) {
  Download::RunResult result;
  std::error_code ec;
  fs::create_directories(fs::path(partial).parent_path(), ec);
  auto transport = HttpClient::shared().transport();
  auto* streamer = dynamic_cast<StreamingHttpTransport*>(transport.get());

  // A server that refuses the range (416) or ignores it (200) gets one fresh start.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Read again on each attempt, so after a refused range has removed the partial, the second
    // attempt starts at 0.
    int64_t offset = fileSize(partial);
    FILE* file = nullptr;
    int64_t written = 0;
    int64_t total = -1;
    bool rangeRefused = false;
    Error headError;

    auto onHead = [&](const HttpResponse& head) -> bool {
      int status = head.status;
      // A resumed answer must be a 206 that starts exactly at our offset. Example: 6 bytes are
      // held and the server sends "bytes 6-10/11", giving start 6 and total 11; with "*" as the
      // total and a Content-Length of 5, the total is 6 + 5 = 11.
      if (status == 206 && offset > 0) {
        int64_t start = 0, whole = -1;
        if (!parseContentRange(head.header("Content-Range"), &start, &whole) || start != offset) {
          headError = httpError(kHttpErrorBadServerResponse,
                                "unexpected Content-Range " + head.header("Content-Range"));
          return false;
        }
        int64_t length = head.expectedContentLength();
        total = whole >= 0 ? whole : (length >= 0 ? offset + length : -1);
        file = std::fopen(partial.c_str(), "ab");
      } else if (status >= 200 && status < 300) {
        // Any other 2xx carries the whole body, so "wb" truncates the partial; counting from 0
        // keeps offset + written correct.
        offset = 0;  // the server sends the whole file
        total = head.expectedContentLength();
        file = std::fopen(partial.c_str(), "wb");
      } else if (status == 416 && offset > 0) {
        // This only applies when bytes were held; a 416 on a fresh request falls through to the
        // status error below.
        rangeRefused = true;
        return false;
      } else {
        headError = statusError(status);
        return false;
      }
      if (!file) {
        headError = httpError(kHttpErrorUnknown, "cannot write " + partial);
        return false;
      }
      progress(offset, total);
      return true;
    };
    auto onData = [&](const char* data, size_t size) -> bool {
      // Returning false on a short write aborts the transfer instead of leaving a gap in the file.
      if (!file || std::fwrite(data, 1, size, file) != size) return false;
      written += static_cast<int64_t>(size);
      progress(offset + written, total);
      return true;
    };

    Error error;
    std::optional<HttpResponse> response;
    if (streamer) {
      StreamingHttpTransport::Streaming streaming;
      streaming.onHead = onHead;
      streaming.onData = onData;
      streaming.resumeFrom = offset;
      streaming.idleTimeout = true;
      // The transport gets the same flag as rangeIgnored; whenever it ends up set, the partial is
      // removed and the loop tries once more.
      streaming.rangeIgnored = &rangeRefused;
      response = streamer->sendStreaming(request, &error, stop.get(), streaming);
    } else {
      // A scripted transport: one answer, written at once.
      HttpRequest ranged = request;
      if (offset > 0) ranged.setHeader("Range", "bytes=" + std::to_string(offset) + "-");
      response = transport->send(ranged, &error, stop.get());
      if (response) {
        if (response->mimeType.empty()) fillContentType(*response);
        // The body is written only when onHead accepted the answer; a failed write is reported as
        // an unwritable partial.
        if (onHead(*response) && !onData(response->body.data(), response->body.size()))
          headError = httpError(kHttpErrorUnknown, "cannot write " + partial);
      }
    }
    // The file is closed before every return below; a close failure counts only once the answer is
    // known to be good.
    bool flushed = file ? std::fclose(file) == 0 : true;

    // This is checked first, so a paused or cancelled run reports no error, and finished() decides
    // whether to keep the partial or delete it.
    if (stop->load()) {
      result.stopped = true;
      return result;
    }
    if (rangeRefused) {
      fs::remove(partial, ec);
      continue;
    }
    if (!headError.domain.empty()) {
      result.error = headError;
      return result;
    }
    if (!response) {
      result.error = error.domain.empty() ? httpError(kHttpErrorUnknown) : error;
      // Bytes of an answer that cannot be used (one larger than its kind can be) are not resumed
      // from: the next run would rebuild the same answer, and they take room meanwhile.
      if (result.error.domain == kHttpErrorDomain &&
          result.error.code == kHttpErrorBadServerResponse)
        fs::remove(partial, ec);
      return result;
    }
    if (!flushed) {
      result.error = httpError(kHttpErrorUnknown, "cannot write " + partial);
      return result;
    }
    // Example: 300 KiB + 17 bytes were expected but the connection broke at 120 KiB. Then 0 +
    // 122880 differs from the total, so the run fails but the bytes stay for a resume.
    if (total >= 0 && offset + written != total) {
      result.error = httpError(kHttpErrorNetworkConnectionLost, "the answer ended early");
      return result;
    }
    result.ok = true;
    return result;
  }
  // Reached only when both attempts were refused.
  result.error = httpError(kHttpErrorBadServerResponse, "the server refused to resume");
  return result;
}

}  // namespace

Download::Download(HttpRequest request, std::string targetFolder, std::string fileName)
    : request_(std::move(request)),
      targetFolder_(std::move(targetFolder)),
      fileName_(std::move(fileName)) {}

std::shared_ptr<Download> Download::make(HttpRequest request, std::string targetFolder,
                                         std::string fileName) {
  return std::shared_ptr<Download>(
      new Download(std::move(request), std::move(targetFolder), std::move(fileName)));
}

std::string Download::targetPath() const { return paths::join(targetFolder_, fileName_); }

// The name hashes the URL and the target together, so a new Download for the same pair finds the
// bytes of an earlier one, while two targets of one URL never share a partial.
std::string Download::partialPath() const {
  std::string key = request_.url + "\n" + targetPath();
  return paths::join(paths::join(paths::tempDir(), "downloads"),
                     text::md5Hex(key, false) + ".part");
}

void Download::start() {
  RG_ASSERT_MAIN_THREAD();
  if (state_ == State::Running || state_ == State::Completed) return;
  // A cancel removed the partial, so the counters start over; otherwise report() would drop every
  // count below the old one.
  if (state_ == State::Cancelled) {
    lastBytes_ = 0;
    lastTotal_ = -1;
  }
  state_ = State::Running;
  // A paused or cancelled run may still be writing the partial on the worker; finished() launches
  // this run once that one has ended.
  if (workerActive_) {
    pendingStart_ = true;  // the stopping run finishes first; then this one resumes
    return;
  }
  launch();
}

void Download::pause() {
  RG_ASSERT_MAIN_THREAD();
  if (state_ != State::Running) return;
  state_ = State::Paused;
  pendingStart_ = false;
  if (stop_) stop_->store(true);
}

void Download::cancel() {
  RG_ASSERT_MAIN_THREAD();
  if (state_ == State::Completed || state_ == State::Cancelled) return;
  state_ = State::Cancelled;
  pendingStart_ = false;
  if (stop_) stop_->store(true);
  // While a worker still writes the partial, deleting it is left to finished().
  if (!workerActive_) paths::removePath(partialPath());
}

void Download::report(int64_t bytes, int64_t total) {
  // Progress never goes back, also when a server ignores the range and sends everything again.
  if (bytes < lastBytes_ || (bytes == lastBytes_ && total == lastTotal_)) return;
  lastBytes_ = bytes;
  lastTotal_ = total;
  if (onProgress) onProgress(bytes, total);
}

void Download::launch() {
  // Each launch gets a new generation; posts that carry an older one come from a superseded run
  // and are ignored.
  uint64_t generation = ++generation_;
  auto self = shared_from_this();
  // The failure is posted rather than reported in place, so onCompletion never runs inside the
  // caller's start(); no worker starts, so workerActive_ stays false.
  if (!paths::isSafeFileName(fileName_)) {
    RunLoop::main().post([self, generation] {
      if (self->generation_ != generation || self->state_ != State::Running) return;
      self->state_ = State::Failed;
      if (self->onCompletion)
        self->onCompletion("", httpError(kHttpErrorBadURL, "unsafe file name"));
    });
    return;
  }
  // Each run gets a fresh flag, so an older run keeps its own flag and stays stopped after a new
  // run begins.
  stop_ = std::make_shared<std::atomic<bool>>(false);
  workerActive_ = true;
  auto stop = stop_;
  HttpRequest request = request_;
  std::string partial = partialPath();
  dispatchGlobal([self, generation, stop, request, partial] {
    // Belongs to this worker alone; it skips posting a byte count it has already posted.
    int64_t lastPosted = -1;
    auto progress = [&](int64_t bytes, int64_t total) {
      if (bytes == lastPosted) return;
      lastPosted = bytes;
      RunLoop::main().post([self, generation, bytes, total] {
        if (self->generation_ == generation && self->state_ == State::Running)
          self->report(bytes, total);
      });
    };
    RunResult result = runTransfer(request, partial, stop, progress);
    // Posted without a generation check: only one worker runs at a time, and finished() reads the
    // current state to decide what the result means.
    RunLoop::main().post([self, result] { self->finished(result); });
  });
}

void Download::finished(const RunResult& result) {
  workerActive_ = false;
  stop_.reset();
  // Cancel wins over a pending restart, since cancel() cleared pendingStart_; here the partial
  // that could not be removed while the worker wrote it is deleted.
  if (state_ == State::Cancelled) {
    paths::removePath(partialPath());
    return;
  }
  if (pendingStart_) {
    pendingStart_ = false;
    launch();
    return;
  }
  // A paused run ends here and keeps its partial and counters for the next start().
  if (state_ != State::Running) return;  // paused
  if (!result.ok) {
    state_ = State::Failed;
    if (onCompletion)
      onCompletion("", result.error.domain.empty() ? httpError(kHttpErrorUnknown) : result.error);
    return;
  }
  Error error;
  std::string target = targetPath();
  std::string partial = partialPath();
  std::error_code ec;
  bool moved = paths::createDirectories(targetFolder_, &error);
  if (moved) {
    fs::rename(partial, target, ec);
    // The rename fails with this code when the temporary folder and the target folder are on
    // different file systems.
    if (ec == std::errc::cross_device_link) {
      // Another file system: copy beside the target, then rename there.
      std::string incoming = paths::join(targetFolder_, "." + fileName_ + ".incoming");
      ec.clear();
      fs::copy_file(partial, incoming, fs::copy_options::overwrite_existing, ec);
      if (!ec) fs::rename(incoming, target, ec);
      if (ec)
        fs::remove(incoming);
      else
        fs::remove(partial);
    }
    moved = !ec;
    if (!moved)
      error = httpError(kHttpErrorUnknown,
                        "cannot move the file into " + targetFolder_ + ": " + ec.message());
  }
  if (!moved) {
    state_ = State::Failed;
    if (onCompletion) onCompletion("", error);
    return;
  }
  state_ = State::Completed;
  int64_t size = fileSize(target);
  // Reports the size of the finished file so the last progress matches it; report() skips this
  // when the count and total did not change.
  report(size, lastTotal_ >= 0 ? lastTotal_ : -1);
  if (onCompletion) onCompletion(target, std::nullopt);
}

}  // namespace rg::net
