#pragma once
// Sends through another transport (a sandbox) and rewrites one attribute in the answers to one
// SOAP action: where an answer writes `attribute` with a value beginning `from` (in the answer
// itself, or quoted as &quot; inside an escaped inner document), that beginning becomes `to`, so a
// test reads how a screen takes a value the sandbox never writes. Counts the requests it sends.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/HttpClient.h"
#include "platform/testing/SoapAction.h"

namespace rg::testing {

class AnswerRewritingTransport final : public net::HttpTransport {
 public:
  AnswerRewritingTransport(std::shared_ptr<net::HttpTransport> inner, std::string action,
                           std::string attribute, std::string from, std::string to)
      : inner_(std::move(inner)),
        action_(std::move(action)),
        attribute_(std::move(attribute)),
        from_(std::move(from)),
        to_(std::move(to)) {}

  std::optional<net::HttpResponse> send(const net::HttpRequest& request, Error* error,
                                        const std::atomic<bool>* cancelled) override {
    const std::string action = soapActionOf(request);
    {
      std::lock_guard lock(mutex_);
      ++sent_[action];
      ++total_;
    }
    auto response = inner_->send(request, error, cancelled);
    if (response && action == action_)
      for (const char* quote : {"\"", "&quot;"})
        replaceAll(response->body, " " + attribute_ + "=" + quote + from_,
                   " " + attribute_ + "=" + quote + to_);
    return response;
  }

  // The requests sent so far: all of them, or those of one action.
  int sent(const std::string& action = {}) const {
    std::lock_guard lock(mutex_);
    if (action.empty()) return total_;
    auto it = sent_.find(action);
    return it == sent_.end() ? 0 : it->second;
  }

 private:
  static void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
      text.replace(at, what.size(), with);
  }

  std::shared_ptr<net::HttpTransport> inner_;
  const std::string action_, attribute_, from_, to_;
  mutable std::mutex mutex_;
  std::map<std::string, int> sent_;
  int total_ = 0;
};

}  // namespace rg::testing
