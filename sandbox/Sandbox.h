#pragma once
// The operator back-end on loopback: phone service, SOAP services, captcha, upgrade and wallet.
#include <cstdint>
#include <memory>
#include <string>

#include "sandbox/Faults.h"

namespace rg::sandbox {

struct SandboxOptions {
  std::string dataFile;                 // SQLite file; seeded on first start
  std::string userId = "reelgate_app";  // service account the clients present (resources/AppConfig)
  std::string userPass = "sandbox-app-pass-2718";
  std::string captchaCode = "123456";  // the code every captcha "text message" carries
  int seatLockSeconds = 900;           // how long a seat lock holds
  // How long a payment token, and the payment made with it, wait for the wallet: then a payment
  // not settled closes and a token without a payment lapses.
  int paymentSeconds = 2 * 60 * 60;
  size_t maxBodyBytes = 1024 * 1024;
  double requestSeconds = 10;  // a request must arrive whole within this, or it is refused (408)
  // Handlers running at once; reading requests takes none of them, a paced download holds one.
  int workerThreads = 16;
  std::string publicBase;  // address the sandbox names in answers; empty: http://127.0.0.1:<port>
};

// Reads "key=value" lines (userId, userPass, captchaCode, seatLockSeconds, maxBodyBytes,
// publicBase, workerThreads, requestSeconds). Unknown keys are an error so a typo does not silently
// keep a default.
bool loadSettingsFile(const std::string& path, SandboxOptions& options, std::string& error);

class Sandbox {
 public:
  explicit Sandbox(SandboxOptions options);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Binds 127.0.0.1:port (0 = ephemeral) and serves on a thread of its own; returns the port or -1.
  int start(int port = 0);
  // Serves on the calling thread until stop(); for the executable.
  bool run(int port);
  void stop();
  int port() const;
  std::string baseUrl() const;  // "http://127.0.0.1:<port>"
  // Where the pictures of the seed vouchers are left ("vouchers" beside the data file).
  std::string voucherPictureFolder() const;

  // Test helpers: real state, read through the same store the services use.
  int64_t cardBalanceCents(const std::string& cardNo) const;
  int lockedSeatCount(const std::string& cinemaLinkId, const std::string& showSeqNo) const;
  int bookingCount() const;
  int accountCount() const;
  // Plays a fault on one phone action or SOAP operation until cleared (see Faults.h).
  void setFault(const std::string& name, Fault fault);
  void clearFault(const std::string& name);
  // The newest text message of the outbox sent to a number ("" when none).
  std::string lastMessageTo(const std::string& phoneNo) const;
  // Test hook for the static file `name`: its transfers go at full speed (not at the slow line's
  // pace), and one that starts before byte `atByte` stops there until releaseTransfers(name) or
  // stop(), so a test can act while a transfer is under way without timing it.
  void holdTransfers(const std::string& name, size_t atByte);
  // The held transfers of `name` go on; later ones no longer stop.
  void releaseTransfers(const std::string& name);
  // Transfers of `name` stopped at the hold now: the sign that one is under way.
  int heldTransfers(const std::string& name) const;
  // Moves the sandbox's clock forward (seat-lock expiry) without sleeping.
  void advanceClock(int seconds);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rg::sandbox
