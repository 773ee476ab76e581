#pragma once
// A mixed load on an in-process sandbox: clients browsing, locking seats, buying at the counter,
// paying tickets and topping up member cards through the wallet, each request written and read by
// the application's own service clients. Afterwards the sandbox's file is checked: no seat sold
// twice, no payment's operations run twice, the SQLite file intact.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rg::load {

struct MixedLoadOptions {
  std::string folder;  // the sandbox's data file goes here
  int clients = 32;
  double seconds = 60;  // how long the clients run, unless `rounds` is set
  int rounds = 0;       // journeys per client (0: run for `seconds`)
  unsigned seed = 1;
  // The first this many counter checkouts find their order number already booked by another
  // customer, as when two customers draw the same number in one second (tests).
  int takenNumbers = 0;
  // Called with the sandbox's file once it stopped, before the checks (tests change it there).
  std::function<void(const std::string& file)> beforeCheck;
};

struct KindFigures {
  std::string name;
  long requests = 0;        // HTTP requests of this kind
  long failures = 0;        // requests without an answer the client could read
  long journeys = 0;        // journeys of this kind completed (a sale, a settled payment, ...)
  long refused = 0;         // journeys the sandbox refused (seat taken, ...)
  double p50 = 0, p99 = 0;  // request latency, milliseconds
};

struct MixedLoadReport {
  double seconds = 0;  // wall time of the load
  std::vector<KindFigures> kinds;
  long seatsSold = 0;           // seats the clients were told they bought
  long soldTwice = 0;           // seats sold to more than one order (clients' or store's view)
  long paymentsSettled = 0;     // wallet payments whose operations ran
  long settledTwice = 0;        // payments whose effect arrived more than once
  long orderNumbersShared = 0;  // order numbers the application drew for more than one order
  // Counter checkouts refused because another order had their number ("订单号已被使用"), and the
  // customers among them who bought on their retry, whose new lock drew a fresh number.
  long numberInUse = 0;
  long soldOnRetry = 0;
  std::vector<std::pair<std::string, std::string>>
      renumbered;                     // refused number, number that bought
  long bookingNumbersShared = 0;      // booking or pickup numbers the sandbox gave several bookings
  std::string integrity;              // "ok" from SQLite's integrity check
  std::vector<std::string> problems;  // every broken rule, in words
  long requests() const;
  long failures() const;
  bool holds() const { return problems.empty(); }
  std::string describe() const;
};

// Starts a sandbox in `options.folder`, runs the clients, stops it and checks its file.
MixedLoadReport runMixedLoad(const MixedLoadOptions& options);

}  // namespace rg::load
