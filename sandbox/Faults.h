#pragma once
// Faults the sandbox can play on purpose, per phone action or SOAP operation, so that clients can
// be tested against late and lost answers. Off unless a test or the settings switch one on.
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace rg::sandbox {

struct Fault {
  // Every fault plays once the request has been served (its change applied). Delay: the answer
  // waits delayMs, or less when the sandbox stops. DropAnswer: the answer breaks off after its
  // head. CloseUnanswered: the connection closes with nothing written back. Hold: the answer
  // waits until the fault is cleared or replaced (or the sandbox stops), so a test reads the
  // client's waiting state without timing it; a fault that replaces the hold then plays on the
  // answer. DropElement: the answer comes without the first element named `element` (any
  // prefix) and its content, as a peer that left it out would send.
  enum class Kind { Delay, Http500, DropAnswer, Hold, DropElement, CloseUnanswered };
  Kind kind = Kind::Delay;
  int delayMs = 0;        // Delay: how long the answer waits (the change is applied first)
  std::string element{};  // DropElement: the local name of the element left out
};

class Faults {
 public:
  // name: a phone action ("phoneLockSeatV1") or a SOAP operation ("CreatePayment").
  void set(const std::string& name, Fault fault);
  void clear(const std::string& name);
  std::optional<Fault> find(const std::string& name) const;
  // Returns once no Hold fault is set for `name`, or at once after end().
  void waitWhileHeld(const std::string& name);
  // Returns after `ms` milliseconds, or at once after end(): a late answer does not hold up the
  // sandbox's stop.
  void waitFor(int ms);
  void end();

  // The last step of a SOAPAction header: ".../phone/fixOrder" → "fixOrder".
  static std::string nameOfSoapAction(std::string soapAction);
  // `xml` without its first element of local name `name` (start to end tag); unchanged when it
  // has none.
  static std::string withoutElement(const std::string& xml, const std::string& name);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
  std::map<std::string, Fault> faults_;
};

}  // namespace rg::sandbox
