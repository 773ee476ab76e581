#pragma once
// Sends the requests that name one SOAP action to an address of the test's choosing (a server of
// its own, an address of another scheme), and every other request through the inner transport as
// it stands: one call of a customer path meets what the test serves while the rest of the path
// talks to its usual back-end.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/HttpClient.h"
#include "platform/testing/SoapAction.h"

namespace rg::testing {

class DetourTransport final : public net::HttpTransport {
 public:
  DetourTransport(std::shared_ptr<net::HttpTransport> inner, std::string action,
                  std::string address)
      : inner_(std::move(inner)), action_(std::move(action)), address_(std::move(address)) {}

  // Where the action's requests go from now on. Any thread.
  void setAddress(std::string address) {
    std::lock_guard lock(mutex_);
    address_ = std::move(address);
  }

  std::optional<net::HttpResponse> send(const net::HttpRequest& request, Error* error,
                                        const std::atomic<bool>* cancelled) override {
    if (soapActionOf(request) != action_) return inner_->send(request, error, cancelled);
    net::HttpRequest detoured = request;
    {
      std::lock_guard lock(mutex_);
      detoured.url = address_;
    }
    return inner_->send(detoured, error, cancelled);
  }

 private:
  std::shared_ptr<net::HttpTransport> inner_;
  const std::string action_;
  std::mutex mutex_;
  std::string address_;
};

}  // namespace rg::testing
