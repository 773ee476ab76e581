#pragma once
// The sandbox's JSON interfaces (captcha, upgrade check, wallet and social sign-in stand-ins, the
// map provider's place search) in one table, as the phone actions are: a later interface is one
// more row.
#include <functional>
#include <string>
#include <vector>

#include "sandbox/HttpServer.h"

namespace rg::sandbox {

struct PhoneContext;
class PhoneService;

struct JsonCall {
  PhoneContext& ctx;
  PhoneService& phone;
  const http::Request& request;
};

struct JsonReply {
  int status = 200;
  std::string body;  // JSON text
};

// Every member has its default, so the table's rows name only what they need.
struct JsonRoute {
  std::string path{};   // POST; a route path as http::Server takes it
  std::string fault{};  // the name Sandbox::setFault plays on it; empty: none
  std::function<JsonReply(const JsonCall&)> run{};
};

const std::vector<JsonRoute>& jsonRoutes();

}  // namespace rg::sandbox
