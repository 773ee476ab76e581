#pragma once
// Sends through another transport (a sandbox) and rewrites one value in the answers to one SOAP
// action, in the answer itself or escaped inside an inner document, so a test reads how a screen
// takes a value the sandbox never writes. Keeps the requests it sends.
//
// The value is an attribute (`name="…"`) or, made by `elementText`, the text of an element of
// that local name (any prefix). Where an attribute's value begins `from`, that beginning becomes
// `to`; where an element's text begins `from` (any text when `from` is empty), the whole text
// becomes `to`. Made by `withoutElement`, every element of that local name is left out.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/testing/SoapAction.h"

namespace rg::testing {

class AnswerRewritingTransport final : public net::HttpTransport {
 public:
  AnswerRewritingTransport(std::shared_ptr<net::HttpTransport> inner, std::string action,
                           std::string attribute, std::string from, std::string to)
      : AnswerRewritingTransport(std::move(inner), std::move(action), std::move(attribute),
                                 std::move(from), std::move(to), false) {}

  static std::shared_ptr<AnswerRewritingTransport> elementText(
      std::shared_ptr<net::HttpTransport> inner, std::string action, std::string element,
      std::string from, std::string to) {
    return std::shared_ptr<AnswerRewritingTransport>(
        new AnswerRewritingTransport(std::move(inner), std::move(action), std::move(element),
                                     std::move(from), std::move(to), true));
  }

  static std::shared_ptr<AnswerRewritingTransport> withoutElement(
      std::shared_ptr<net::HttpTransport> inner, std::string action, std::string element) {
    auto t = elementText(std::move(inner), std::move(action), std::move(element), "", "");
    t->drop_ = true;
    return t;
  }

  std::optional<net::HttpResponse> send(const net::HttpRequest& request, Error* error,
                                        const std::atomic<bool>* cancelled) override {
    const std::string action = soapActionOf(request);
    {
      std::lock_guard lock(mutex_);
      sent_[action].push_back(request.body);
      ++total_;
    }
    auto response = inner_->send(request, error, cancelled);
    if (response && action == action_) {
      if (element_)
        rewriteTexts(response->body);
      else
        for (const char* quote : {"\"", "&quot;"})
          replaceAll(response->body, " " + name_ + "=" + quote + from_,
                     " " + name_ + "=" + quote + to_);
    }
    return response;
  }

  // The requests sent so far: all of them, or those of one action.
  int sent(const std::string& action = {}) const {
    std::lock_guard lock(mutex_);
    if (action.empty()) return total_;
    auto it = sent_.find(action);
    return it == sent_.end() ? 0 : static_cast<int>(it->second.size());
  }
  // The bodies of the requests of one action sent so far, in order.
  std::vector<std::string> bodies(const std::string& action) const {
    std::lock_guard lock(mutex_);
    auto it = sent_.find(action);
    return it == sent_.end() ? std::vector<std::string>{} : it->second;
  }

 private:
  AnswerRewritingTransport(std::shared_ptr<net::HttpTransport> inner, std::string action,
                           std::string name, std::string from, std::string to, bool element)
      : inner_(std::move(inner)),
        action_(std::move(action)),
        name_(std::move(name)),
        from_(std::move(from)),
        to_(std::move(to)),
        element_(element) {}

  static void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
      text.replace(at, what.size(), with);
  }

  // The texts of the elements named `name_`, as written and as escaped once.
  void rewriteTexts(std::string& body) const {
    struct Marks {
      std::string open, close;
    };
    for (const Marks& m : {Marks{"<", ">"}, Marks{"&lt;", "&gt;"}})
      for (size_t at = 0; (at = body.find(m.open, at)) != std::string::npos;) {
        at += m.open.size();
        size_t end = at;
        while (end < body.size() && body[end] != ' ' && body[end] != '/' &&
               body.compare(end, m.close.size(), m.close) != 0)
          ++end;
        const std::string tag = body.substr(at, end - at);
        const size_t colon = tag.find(':');
        if ((colon == std::string::npos ? tag : tag.substr(colon + 1)) != name_) continue;
        const size_t textStart = body.find(m.close, end);
        if (textStart == std::string::npos) continue;
        if (drop_) {
          const size_t start = at - m.open.size();
          size_t stop = textStart + m.close.size();
          if (body[textStart - 1] != '/') {
            const size_t close = body.find(m.open + "/" + tag + m.close, stop);
            if (close == std::string::npos) continue;
            stop = close + m.open.size() + 1 + tag.size() + m.close.size();
          }
          body.erase(start, stop - start);
          at = start;
          continue;
        }
        if (body[textStart - 1] == '/') continue;  // empty
        const size_t from = textStart + m.close.size();
        const size_t textEnd = body.find(m.open, from);
        if (textEnd == std::string::npos || body.compare(from, from_.size(), from_) != 0) continue;
        body.replace(from, textEnd - from, to_);
        at = from + to_.size();
      }
  }

  std::shared_ptr<net::HttpTransport> inner_;
  const std::string action_, name_, from_, to_;
  const bool element_;
  bool drop_ = false;  // the elements left out, not rewritten
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> sent_;  // request bodies by action
  int total_ = 0;
};

}  // namespace rg::testing
