#pragma once
// An answer's bytes read both ways: by libxml2 trees alone (the envelope recovered, the root's
// first child's first child's first child taken, its text recovered as a UTF-8 document) and by
// the service's own reading (with and without a log line). Used by the differential tests and the
// fuzzer; they agree on every input or one of them is wrong.
#include <optional>
#include <string>
#include <string_view>

namespace vt_answer_readings {

// What reading an answer gives: a document (written out compactly) or none, and the error.
struct Reading {
  std::optional<std::string> document;
  std::string errorDomain;  // empty: no error
  long long errorCode = 0;
  std::string errorDescription;
};

// The reading by libxml2 trees only, with the error the service gives for that outcome.
Reading treeReading(std::string_view body);
// The service's reading, with a log line being written or without.
Reading serviceReading(const std::string& body, bool logged);

// Where the two readings (both service ones against the tree's) differ, or where a document read
// without a tree answers from other nodes than its tree's, in words; nothing when they agree.
std::optional<std::string> difference(const std::string& body);

// The answer the phone service writes around an inner document, its text escaped as it escapes it.
std::string envelope(std::string_view inner);
// The difference of the bytes read as an answer, or else read as the inner document of one.
std::optional<std::string> inputDifference(const std::string& input);

}  // namespace vt_answer_readings
