#pragma once
// Sends every request through the inner transport, those that name one SOAP action with a
// time-out of the test's choosing: an answer held back a little longer than that comes too late,
// as one held past the client's own time-out would, without the test waiting as long.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/HttpClient.h"
#include "platform/testing/SoapAction.h"

namespace rg::testing {

class ShortTimeoutTransport final : public net::HttpTransport {
 public:
  explicit ShortTimeoutTransport(std::shared_ptr<net::HttpTransport> inner)
      : inner_(std::move(inner)) {}

  // From now on the action's requests give up after `seconds`. Any thread.
  void shorten(std::string action, double seconds) {
    std::lock_guard lock(mutex_);
    action_ = std::move(action);
    seconds_ = seconds;
  }
  // Every request keeps its own time-out again.
  void lift() { shorten("", 0); }

  std::optional<net::HttpResponse> send(const net::HttpRequest& request, Error* error,
                                        const std::atomic<bool>* cancelled) override {
    std::string action;
    double seconds = 0;
    {
      std::lock_guard lock(mutex_);
      action = action_;
      seconds = seconds_;
    }
    if (action.empty() || soapActionOf(request) != action)
      return inner_->send(request, error, cancelled);
    net::HttpRequest shortened = request;
    shortened.timeoutSeconds = seconds;
    return inner_->send(shortened, error, cancelled);
  }

 private:
  std::shared_ptr<net::HttpTransport> inner_;
  std::mutex mutex_;
  std::string action_;
  double seconds_ = 0;
};

}  // namespace rg::testing
