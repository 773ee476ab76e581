#pragma once
// ASCII text and address helpers shared by the client, its transport and the cookie jar.
// Private to rg_net.
#include <string>
#include <string_view>

namespace rg::net::detail {

std::string lowerAscii(std::string s);
// `s` without the leading and trailing characters found in `blanks`.
std::string trimmed(std::string_view s, std::string_view blanks = " \t");

struct UrlParts {
  std::string scheme, host;  // lower case; empty when the address has none or is not one
  std::string path;          // "/" when the address names none
};
UrlParts urlParts(const std::string& url);
// The host of an absolute address as written, lower case, read by hand rather than with the HTTP
// library (which may not be open yet): between "scheme://" and the path, query or fragment,
// without user information or port; an IPv6 literal keeps its brackets. Empty when the address
// has no "scheme://".
std::string hostAsWritten(std::string_view url);

}  // namespace rg::net::detail
