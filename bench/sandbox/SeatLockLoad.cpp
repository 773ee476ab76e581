// Clients lock and release seats of one show for a while, first one client alone and then 32 at
// once; each round reports requests/s with the p50 and p99 latency and checks that no seat was
// ever held by two clients at once. The single client's p50 must stay under 2 ms (one request
// over a kept-alive loopback connection never waits on a delayed acknowledgement).
//   sandbox_bench [--seconds N] [--clients N]   (--clients: that round only)
#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>
#include <libxml/parser.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/PhoneService.h"
#include "sandbox/Sandbox.h"

namespace {

using Clock = std::chrono::steady_clock;
using Params = std::map<std::string, std::string>;
// The namespace of each action element; the SOAPAction header is this string followed by the
// action name.
const std::string kNs = "http://127.0.0.1:8765/ticketing/phone/";
// The application account that every signed request carries.
const std::string kUser = "reelgate_app", kPass = "sandbox-app-pass-2718";

// One child element per parameter, in std::map key order. Values are inserted as they are, so they
// must hold no XML markup characters; those used here are digits, names and `|` separators.
std::string envelope(const std::string& action, const Params& params) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n  <soap:Body>\n    <" +
      action + " xmlns=\"" + kNs + "\">\n";
  for (const auto& [k, v] : params) out += "      <" + k + ">" + v + "</" + k + ">\n";
  return out + "    </" + action + ">\n  </soap:Body>\n</soap:Envelope>\n";
}

// `checkValue` is computed over the fields named in `keys`, so it is set last, after the account
// fields and `randKey` it may cover.
Params sign(Params p, const std::vector<std::string>& keys) {
  p["userId"] = kUser;
  p["userPass"] = kPass;
  p["randKey"] = "87654321";
  p["checkValue"] = rg::sandbox::PhoneService::checkValue(kUser, kPass, p, keys);
  return p;
}

// The root's result attribute of the inner document, read the client's way.
std::string resultOf(const std::string& body) {
  // Unparsable bodies give "?", like a missing attribute.
  xmlDocPtr doc = xmlReadMemory(body.data(), int(body.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!doc) return "?";
  xmlNodePtr n = xmlDocGetRootElement(doc);
  // Follows the first child three times from the root element and reads that node's text as the
  // inner document.
  for (int i = 0; i < 3 && n; ++i) n = n->children;
  std::string inner;
  if (n) {
    xmlChar* t = xmlNodeGetContent(n);
    inner = reinterpret_cast<char*>(t);
    xmlFree(t);
  }
  xmlFreeDoc(doc);
  // `result="3"` in the inner text gives "3"; without the attribute the answer is "?".
  auto p = inner.find("result=\"");
  return p == std::string::npos ? "?" : inner.substr(p + 8, inner.find('"', p + 8) - p - 8);
}

}  // namespace

struct Round {
  double p50 = 0, p99 = 0;
};

// Returns 1 when the sandbox does not start, a registration is refused, or the round breaks its
// checks; otherwise 0.
int runRound(int clients, int seconds, Round& out) {
  // One file per client count, so the rounds never share a store; leftovers, including SQLite's
  // -wal and -shm files, are removed first so each round starts fresh.
  const std::string dataFile = std::filesystem::temp_directory_path() /
                               ("reelgate-seatlock-bench-" + std::to_string(clients) + ".db");
  for (auto s : {"", "-wal", "-shm"}) std::filesystem::remove(dataFile + s);

  rg::sandbox::SandboxOptions options;
  options.dataFile = dataFile;
  options.workerThreads = clients + 8;
  rg::sandbox::Sandbox sandbox(options);
  if (sandbox.start(0) <= 0) {
    std::fprintf(stderr, "cannot start the sandbox\n");
    return 1;
  }

  Params show;
  std::vector<std::string> seats;
  {
    // The show and its seats are read straight from the sandbox's file before any client starts.
    SQLite::Database db(dataFile, SQLite::OPEN_READONLY);
    SQLite::Statement q(
        db,
        "SELECT s.seq_no, s.hall_id, s.section_id, s.film_id, s.show_date, s.show_time "
        "FROM shows s WHERE s.cinema_link_id='1001' AND s.seq_no='1'");
    q.executeStep();
    show = {{"cinemaId", "101"},
            {"cinemaLinkId", "1001"},
            {"showSeqNo", q.getColumn(0).getString()},
            {"hallId", q.getColumn(1).getString()},
            {"sectionId", q.getColumn(2).getString()},
            {"filmId", q.getColumn(3).getString()},
            {"showDate", q.getColumn(4).getString()},
            {"showTime", q.getColumn(5).getString()}};
    SQLite::Statement s(db, "SELECT seat_id FROM seats WHERE cinema_link_id='1001' AND hall_id=?");
    s.bind(1, show["hallId"]);
    while (s.executeStep()) seats.push_back(s.getColumn(0).getString());
  }
  // Few seats, many clients: most locks contend.
  seats.resize(std::min<size_t>(seats.size(), 24));

  // One account per client.
  {
    // Each client later names its own account, load<i>, in its lock requests; any refusal ends the
    // round.
    httplib::Client c("127.0.0.1", sandbox.port());
    for (int i = 0; i < clients; ++i) {
      Params p = {{"userId", kUser},
                  {"userPass", kPass},
                  {"phoneUserName", "load" + std::to_string(i)},
                  {"phoneUserPass", "load1234"},
                  {"email", ""},
                  {"birth", "2000-01-01"},
                  {"idcard", ""},
                  {"gender", "M"},
                  {"question", ""},
                  {"answer", ""}};
      auto res = c.Post("/phone/Service.asmx", {{"SOAPAction", kNs + "phoneUserRegister"}},
                        envelope("phoneUserRegister", p), "text/xml; charset=utf-8");
      if (!res || resultOf(res->body) != "0") {
        std::fprintf(stderr, "cannot register load%d\n", i);
        return 1;
      }
    }
  }

  // The fields signed for a lock; `unlockKeys` lists those signed for an unlock.
  const std::vector<std::string> lockKeys = {"phoneUserName", "orderNo",  "ticketCount", "cinemaId",
                                             "cinemaLinkId",  "hallId",   "sectionId",   "filmId",
                                             "showSeqNo",     "showDate", "showTime",    "seatId",
                                             "randKey"};
  const std::vector<std::string> unlockKeys = {"phoneUserName", "cinemaId", "cinemaLinkId",
                                               "randKey"};

  // Who holds each seat as the clients see it. A client clears its seats here before any request
  // that may release them on the server, and claims them after a lock succeeded; a claim that finds
  // another holder is a double lock.
  std::mutex holdersMutex;
  // Seat id → id of the client that claims it.
  std::map<std::string, int> holders;
  // Shared by all threads; `taken` counts locks refused with result 3.
  std::atomic<long> doubleLocks{0}, requests{0}, failures{0}, locked{0}, taken{0};
  std::mutex latMutex;
  std::vector<double> latencies;

  // One deadline for every thread. A request started before it runs to the end, so a round lasts
  // slightly longer than `seconds`.
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int id = 0; id < clients; ++id) {
    threads.emplace_back([&, id] {
      // Keep-alive and no Nagle delay, so each request reuses this one loopback connection and is
      // sent at once.
      httplib::Client c("127.0.0.1", sandbox.port());
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      // A fixed seed per client gives each client its own repeatable sequence: client 2 gets
      // 15839.
      std::mt19937 rng(static_cast<unsigned>(id * 7919 + 1));
      const std::string user = "load" + std::to_string(id);
      std::vector<std::string> mine, previous;
      std::vector<double> local;
      int order = 0;
      // Removes only the entries still recorded for this client, never another client's claim.
      auto release = [&] {
        std::lock_guard<std::mutex> g(holdersMutex);
        for (const auto& s : mine)
          if (holders[s] == id) holders.erase(s);
        mine.clear();
      };
      while (Clock::now() < deadline) {
        // Roughly one turn in three releases the held seats; the other turns lock one or two
        // distinct seats.
        bool unlock = !mine.empty() && rng() % 3 == 0;
        std::string action, body;
        std::vector<std::string> want;
        if (unlock) {
          // Cleared before sending, because the server may free the seats as soon as the request
          // arrives. Another client that then locks one of them must not be counted as a double
          // lock.
          release();
          action = "phoneUnlockSeatV1";
          body = envelope(
              action, sign({{"phoneUserName", user}, {"cinemaId", "101"}, {"cinemaLinkId", "1001"}},
                           unlockKeys));
        } else {
          int n = 1 + int(rng() % 2);
          // Draws until n distinct seats are chosen, so the hall needs at least two seats.
          while (int(want.size()) < n) {
            const std::string& s = seats[rng() % seats.size()];
            if (std::find(want.begin(), want.end(), s) == want.end()) want.push_back(s);
          }
          // Kept so that a refused lock can restore what the server still holds.
          previous = mine;
          release();  // a new lock replaces this client's earlier one
          Params p = show;
          p["phoneUserName"] = user;
          // Unique per client and request: client 3's fifth lock is "load3-5".
          p["orderNo"] = user + "-" + std::to_string(++order);
          p["ticketCount"] = std::to_string(want.size());
          std::string ids;
          // Seat ids joined with '|', as "A|B".
          for (const auto& s : want) ids += (ids.empty() ? "" : "|") + s;
          p["seatId"] = ids;
          action = "phoneLockSeatV1";
          body = envelope(action, sign(p, lockKeys));
        }
        auto start = Clock::now();
        auto res = c.Post("/phone/Service.asmx", {{"SOAPAction", kNs + action}}, body,
                          "text/xml; charset=utf-8");
        local.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ++requests;
        // Any failure fails the round, so the clients' view is not restored here.
        if (!res || res->status != 200) {
          ++failures;
          continue;
        }
        std::string result = resultOf(res->body);
        // An unlock's answer is not checked, since its seats were already released.
        if (unlock) continue;
        // A lock counts as granted only when the result attribute and the escaped result element
        // in the raw body both say 0.
        if (result != "0" ||
            res->body.find("&lt;result&gt;0&lt;/result&gt;") == std::string::npos) {
          // A refused lock leaves the earlier one in place on the server: the client holds it
          // again.
          std::lock_guard<std::mutex> g(holdersMutex);
          // A seat claimed by another client in the meantime is a double lock.
          for (const auto& s : previous) {
            auto [it, fresh] = holders.emplace(s, id);
            if (!fresh && it->second != id) ++doubleLocks;
          }
          mine = previous;
        }
        // Result 3 is an expected refusal. Any other answer that is not a grant counts as a
        // failure.
        if (result == "3") {
          ++taken;
        } else if (result == "0" &&
                   res->body.find("&lt;result&gt;0&lt;/result&gt;") != std::string::npos) {
          ++locked;
          std::lock_guard<std::mutex> g(holdersMutex);
          // The server granted a seat that another client still claims.
          for (const auto& s : want) {
            auto [it, fresh] = holders.emplace(s, id);
            if (!fresh && it->second != id) ++doubleLocks;
          }
          mine = want;
        } else {
          ++failures;
        }
      }
      // Each thread merges its latencies once at the end, so the request loop never contends on
      // this mutex.
      std::lock_guard<std::mutex> g(latMutex);
      latencies.insert(latencies.end(), local.begin(), local.end());
    });
  }
  for (auto& t : threads) t.join();

  // The server's own view at the end must agree with the clients' view.
  int serverLocks = sandbox.lockedSeatCount("1001", show["showSeqNo"]);
  sandbox.stop();
  std::sort(latencies.begin(), latencies.end());
  // Nearest-rank percentiles on the sorted list: 1000 samples give indexes 500 and 990; 50 samples
  // give 25 and 49.
  double p50 = latencies.empty() ? 0 : latencies[latencies.size() / 2];
  double p99 = latencies.empty()
                   ? 0
                   : latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  out = {p50, p99};
  std::printf("clients %d, %d s: %ld requests, %.0f requests/s, p50 %.2f ms, p99 %.2f ms\n",
              clients, seconds, requests.load(), double(requests.load()) / seconds, p50, p99);
  std::printf(
      "locks granted %ld, refused as taken %ld, failures %ld, seats held at the end %d (clients "
      "see %zu)\n",
      locked.load(), taken.load(), failures.load(), serverLocks, holders.size());
  for (auto s : {"", "-wal", "-shm"}) std::filesystem::remove(dataFile + s);
  // The round fails on any double lock, on any failure, or when the server's count and the
  // clients' count differ.
  if (doubleLocks.load() != 0 || failures.load() != 0 || serverLocks != int(holders.size())) {
    std::printf("FAILED: %ld seats were locked twice\n", doubleLocks.load());
    return 1;
  }
  std::printf("no seat was locked twice\n");
  return 0;
}

int main(int argc, char** argv) {
  int seconds = 5, only = 0;
  // Arguments are read in pairs; unknown options are skipped together with their value, and a
  // trailing option without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--seconds")
      seconds = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--clients")
      only = std::max(1, std::atoi(argv[i + 1]));
  }
  // `--clients` replaces the two default rounds with a single round.
  std::vector<int> rounds = only ? std::vector<int>{only} : std::vector<int>{1, 32};
  int status = 0;
  for (int clients : rounds) {
    Round r;
    if (runRound(clients, seconds, r) != 0) status = 1;
    // The 2 ms goal applies only to the single-client round, and only when that round runs.
    if (clients == 1) {
      const bool met = r.p50 < 2.0;
      std::printf("single client p50 %.2f ms: %s (goal under 2 ms)\n", r.p50,
                  met ? "met" : "MISSED");
      if (!met) status = 1;
    }
  }
  return status;
}
