#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace rg {

// One error value: handlers take `const Error*` or `std::optional<Error>`, none on success.
struct Error {
  std::string domain;
  int64_t code = 0;
  std::string description;
  std::string failureReason;

  Error() = default;
  Error(std::string d, int64_t c, std::string desc = {}, std::string reason = {})
      : domain(std::move(d)),
        code(c),
        description(std::move(desc)),
        failureReason(std::move(reason)) {}
  bool operator==(const Error& o) const { return domain == o.domain && code == o.code; }
};

using OptError = std::optional<Error>;

}  // namespace rg
