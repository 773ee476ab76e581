#pragma once
// The application's resources: configuration property lists, pictures, files by name and type.
#include <optional>
#include <string>
#include <string_view>

#include "Error.h"
#include "Value.h"

namespace rg {

inline constexpr const char* kBundleErrorDomain = "rg.bundle";
enum BundleErrorCode : int { kBundleErrorNotFound = 1, kBundleErrorMalformed = 2 };

class Bundle {
 public:
  // Resources are found in $REELGATE_RESOURCES, else beside the installed executable
  // (../share/reelgate/resources), else in the source tree.
  static Bundle& main();
  explicit Bundle(std::string resourceDir);

  const std::string& resourcePath() const { return dir_; }
  // "<dir>/<name>.<type>" (or "<dir>/<name>" when type is empty) when the file exists.
  std::optional<std::string> pathForResource(const std::string& name,
                                             const std::string& type) const;
  // A property list resource ("AppConfig" → AppConfig.plist); an error when missing or malformed.
  std::optional<Value> propertyList(const std::string& name, Error* error = nullptr) const;
  // A key of the "Info" property list ("CFBundleShortVersionString", "Version number", …).
  Value infoValue(const std::string& key) const;

 private:
  std::string dir_;
};

// XML property lists (dict, array, string, integer, real, true, false, date as text, data as
// base64 text). Malformed input gives an error and no value.
std::optional<Value> parsePropertyList(std::string_view xml, Error* error = nullptr);
std::string writePropertyList(const Value& value);

}  // namespace rg
