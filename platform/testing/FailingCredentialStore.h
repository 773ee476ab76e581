#pragma once
// A credential store in front of another that fails as a keyring can: refusing writes (reads and
// removals still reach the one behind), out of reach (every call fails), or only busy (every call
// fails as when another process holds the credentials file past the wait).
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/store/CredentialStore.h"

namespace rg::testing {

class FailingCredentialStore final : public rg::store::CredentialStore {
 public:
  enum class Fails { Writes, Everything, Busy };
  FailingCredentialStore(std::shared_ptr<CredentialStore> inner, Fails fails)
      : inner_(std::move(inner)), fails_(fails) {}

  std::optional<rg::store::CredentialItem> read(const std::string& name, Error* error) override {
    if (fails_ == Fails::Writes) return inner_->read(name, error);
    refuse(error);
    return std::nullopt;
  }
  bool write(const std::string&, const rg::store::CredentialItem&, Error* error) override {
    if (fails_ != Fails::Writes) return refuse(error);
    if (error) *error = Error(rg::store::kCredentialErrorDomain, rg::store::kCredentialErrorIO, "");
    return false;
  }
  bool remove(const std::string& name, Error* error) override {
    if (fails_ == Fails::Writes) return inner_->remove(name, error);
    return refuse(error);
  }
  std::string backendName() const override { return "failing"; }

 private:
  bool refuse(Error* error) const {
    if (error)
      *error = Error(rg::store::kCredentialErrorDomain,
                     fails_ == Fails::Busy ? rg::store::kCredentialErrorBusy
                                           : rg::store::kCredentialErrorUnavailable,
                     "");
    return false;
  }
  std::shared_ptr<CredentialStore> inner_;
  Fails fails_;
};

}  // namespace rg::testing
