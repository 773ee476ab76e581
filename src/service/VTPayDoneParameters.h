#pragma once
// The `Parameters` text of a pay-done operation: the action the payment service runs once a
// payment has succeeded, with the service account and, for signed actions, the check value.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "src/service/VTWebServiceRequest.h"

class VTPayDoneParameters {
 public:
  // "userId=…&userPass=…" (the configured service account), then "&key=value" for each key in
  // order (a value not given is the empty text), then for a signed action "&checkValue=…" over
  // the same keys and values. The payment service splits the text at "&" and "=", so a value
  // holding either (or no configured account) gives nothing and an error; nothing is sent then.
  static std::optional<std::string> textForAction(const std::string& action,
                                                  const std::vector<std::string>& keys,
                                                  const VTParameters& values,
                                                  rg::Error* error = nullptr);
  // "fixOrder", "modifyMemberCardBalance_Beta" and "createMemberCard" carry a check value.
  static bool isSignedAction(const std::string& action);
};

inline constexpr const char* kVTPayDoneErrorDomain = "VTPayDoneParametersErrorDomain";
inline constexpr int kVTPayDoneErrorSeparatorInValue = 1;
inline constexpr int kVTPayDoneErrorNoServiceAccount = 2;
