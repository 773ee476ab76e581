#pragma once
// A JSON answer's bound tried against the raw-answer server: an answer of exactly the bound
// arrives; one declared and one chunked a byte past it, and one within it whose values cannot be
// held, each fail as an unusable answer without being read whole.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Json.h"
#include "platform/net/HttpClient.h"
#include "platform/testing/RawAnswerServer.h"

namespace rg::testing {

// What a request made of its answer: the JSON read, or why none was.
struct JsonAnswer {
  std::optional<Value> json;
  OptError error;
};

// Answers a screen meets from a JSON service whose answers are bound at `bound` bytes: one that
// is not HTTP at all, `whole` declared and chunked a byte past the bound, which fail as unusable,
// and `whole` of exactly the bound, which arrives, last.
struct BoundAnswer {
  const char* name;
  std::string bytes;
  bool arrives;
};
inline std::vector<BoundAnswer> answersAroundBound(const std::string& whole, size_t bound) {
  return {
      {"not HTTP at all", "SSH-2.0-OpenSSH_9.2\r\n", false},
      {"declared a byte past the bound",
       paddedAnswer(Framing::Declared, "application/json", whole, bound + 1), false},
      {"chunks a byte past the bound",
       paddedAnswer(Framing::Chunked, "application/json", whole, bound + 1), false},
      {"exactly the bound", paddedAnswer(Framing::Declared, "application/json", whole, bound),
       true},
  };
}

// Serves `whole`, padded to each size, to the request `fetch` makes and waits for; `arrived`
// checks the answer of exactly the bound. Every row reaches the server once.
inline void eachAnswerAroundItsBound(RawAnswerServer& server, const std::string& whole,
                                     size_t bound, const std::function<JsonAnswer()>& fetch,
                                     const std::function<void(const Value&)>& arrived) {
  struct Row {
    const char* name;
    Framing framing;
    size_t size;
    bool cannotHold;
    bool arrives;
  } const rows[] = {
      {"exactly the bound", Framing::Declared, bound, false, true},
      {"declared a byte past the bound", Framing::Declared, bound + 1, false, false},
      {"chunks a byte past the bound", Framing::Chunked, bound + 1, false, false},
      {"within the bound but not to be held", Framing::Declared, whole.size(), true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.setAnswer(paddedAnswer(row.framing, "application/json", whole, row.size));
    json::setOutOfMemoryForTesting(row.cannotHold);
    const JsonAnswer answer = fetch();
    json::setOutOfMemoryForTesting(false);
    if (row.arrives) {
      EXPECT_FALSE(answer.error) << answer.error->failureReason;
      ASSERT_TRUE(answer.json);
      arrived(*answer.json);
      continue;
    }
    EXPECT_FALSE(answer.json);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->domain, net::kHttpErrorDomain);
    EXPECT_EQ(answer.error->code, net::kHttpErrorBadServerResponse) << answer.error->failureReason;
    EXPECT_EQ(answer.error->description, "服务器的应答无效。");
  }
  EXPECT_EQ(server.requests(), static_cast<int>(std::size(rows)));
}

}  // namespace rg::testing
