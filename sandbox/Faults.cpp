#include "sandbox/Faults.h"

namespace rg::sandbox {

void Faults::set(const std::string& name, Fault fault) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[name] = fault;
  }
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
  if (soapAction.size() >= 2 && soapAction.front() == '"' && soapAction.back() == '"')
    soapAction = soapAction.substr(1, soapAction.size() - 2);
  auto slash = soapAction.find_last_of('/');
  return slash == std::string::npos ? soapAction : soapAction.substr(slash + 1);
}

}  // namespace rg::sandbox
