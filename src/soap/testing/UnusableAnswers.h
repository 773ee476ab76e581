#pragma once
// Answers to a SOAP call that the client cannot use, byte for byte as a server could send them
// (for platform/testing/RawAnswerServer): SOAP answers that lack what the call expects, answers
// larger than an answer of the SOAP services can be, and answers that are not HTTP at all.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/DetourTransport.h"
#include "platform/testing/RawAnswerServer.h"
#include "src/soap/basicHttpEndpointBinding.h"

namespace soaptest {

struct RawAnswer {
  const char* name;
  std::string bytes;
};

// An HTTP/1.1 answer of type text/xml that closes its connection.
inline std::string xmlHttpAnswer(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Internal Server Error") +
         "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

inline std::string soapEnvelope(const std::string& inside) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
         "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:t=\"urn:answers\">" +
         inside + "</s:Envelope>";
}

// The shapes for a call of `operation` ("Authenticate", "QueryPayment").
inline std::vector<RawAnswer> unusableAnswers(const std::string& operation) {
  const std::string element = "t:" + operation + "Response";
  // One byte past the bound, in chunks that go on (the server closes before any end): read on,
  // it would end as a lost connection.
  const std::string endless =
      rg::testing::framedAnswer(rg::testing::Framing::Chunked, "text/xml; charset=utf-8",
                                std::string(static_cast<size_t>(kSoapMaxAnswerBytes) + 1, ' '));
  return {
      {"Body with another element",
       xmlHttpAnswer(200, soapEnvelope("<s:Body><t:SomethingElseResponse/></s:Body>"))},
      {"the expected element without its result",
       xmlHttpAnswer(200, soapEnvelope("<s:Body><" + element + "/></s:Body>"))},
      {"empty Body", xmlHttpAnswer(200, soapEnvelope("<s:Body/>"))},
      {"no Body", xmlHttpAnswer(200, soapEnvelope("<s:Header/>"))},
      {"empty text/xml HTTP 500", xmlHttpAnswer(500, "")},
      {"declared larger than a SOAP answer can be",
       "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(kSoapMaxAnswerBytes + 1) + "\r\nConnection: close\r\n\r\n" +
           soapEnvelope("<s:Body><" + element + "/></s:Body>")},
      {"chunks past what a SOAP answer can be", endless.substr(0, endless.size() - 5)},
      {"a line of garbage", "SSH-2.0-OpenSSH_9.2\r\n"},
      {"HTTP/0.9", soapEnvelope("<s:Body><t:SomethingElseResponse/></s:Body>")},
      {"bad status line",
       "HTTP/1.1 abc OK\r\nContent-Type: text/xml\r\nContent-Length: 0\r\nConnection: "
       "close\r\n\r\n"},
  };
}

// Serves each shape to the calls of `operation` that `detour` sends to `server`, then sends them
// to an address of a scheme the client does not speak. `attempt` makes the call and checks that
// the customer is told `description`; every shape reaches the server once.
inline void eachUnusableAnswer(rg::testing::RawAnswerServer& server,
                               rg::testing::DetourTransport& detour, const std::string& operation,
                               const std::function<void(const std::string& description)>& attempt) {
  const auto answers = unusableAnswers(operation);
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.name);
    server.setAnswer(answer.bytes);
    attempt("服务器的应答无效。");
  }
  EXPECT_EQ(server.requests(), static_cast<int>(answers.size()));
  SCOPED_TRACE("another scheme");
  detour.setAddress("ftp://127.0.0.1:" + std::to_string(server.port()) + "/");
  attempt("不支持的网址。");
}

}  // namespace soaptest
