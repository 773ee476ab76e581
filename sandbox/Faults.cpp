/*
 * Faults holds named faults under one mutex and wakes every waiter through a single condition
 * variable whenever a fault is set or cleared or the sandbox ends; each waiter re-checks its own
 * condition on every wake. Two static helpers reduce a SOAPAction header to its operation name and
 * cut one element out of an XML answer.
 */
#include "sandbox/Faults.h"

#include <chrono>

namespace rg::sandbox {

void Faults::set(const std::string& name, Fault fault) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[name] = fault;
  }
  // Notified after the lock is released, so woken waiters can take it at once.
  changed_.notify_all();
}

void Faults::clear(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.erase(name);
  }
  changed_.notify_all();
}

void Faults::waitWhileHeld(const std::string& name) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] {
    auto it = faults_.find(name);
    return ended_ || it == faults_.end() || it->second.kind != Fault::Kind::Hold;
  });
}

void Faults::waitFor(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns early only through end(); a set or clear wakes it, but the predicate sends it back to
  // waiting.
  changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ended_; });
}

void Faults::end() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

std::optional<Fault> Faults::find(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = faults_.find(name);
  if (it == faults_.end()) return std::nullopt;
  return it->second;
}

std::string Faults::nameOfSoapAction(std::string soapAction) {
  // A quoted value such as "a/fixOrder" loses its quotes before the last slash is found, giving
  // fixOrder.
  if (soapAction.size() >= 2 && soapAction.front() == '"' && soapAction.back() == '"')
    soapAction = soapAction.substr(1, soapAction.size() - 2);
  auto slash = soapAction.find_last_of('/');
  return slash == std::string::npos ? soapAction : soapAction.substr(slash + 1);
}

std::string Faults::withoutElement(const std::string& xml, const std::string& name) {
  for (size_t open = xml.find('<'); open != std::string::npos; open = xml.find('<', open + 1)) {
    if (open + 1 < xml.size() &&
        (xml[open + 1] == '/' || xml[open + 1] == '?' || xml[open + 1] == '!'))
      continue;  // an end tag, a declaration or a comment
    // The name as written: "a:Detail" or "Detail".
    const size_t nameEnd = xml.find_first_of(" \t\r\n/>", open + 1);
    if (nameEnd == std::string::npos) break;
    const std::string qualified = xml.substr(open + 1, nameEnd - open - 1);
    const size_t colon = qualified.find(':');
    // Compares the local name only, so both a:Detail and Detail match Detail.
    if ((colon == std::string::npos ? qualified : qualified.substr(colon + 1)) != name) continue;
    const size_t close = xml.find('>', nameEnd);
    if (close == std::string::npos) break;
    // A self-closing start tag is removed on its own.
    if (xml[close - 1] == '/') return xml.substr(0, open) + xml.substr(close + 1);
    const std::string endTag = "</" + qualified + ">";
    const size_t after = xml.find(endTag, close);
    if (after == std::string::npos) break;
    // Cuts from the start tag through an end tag written with the same prefix.
    return xml.substr(0, open) + xml.substr(after + endTag.size());
  }
  return xml;
}

}  // namespace rg::sandbox
