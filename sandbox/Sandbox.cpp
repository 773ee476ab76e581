#include "sandbox/Sandbox.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "sandbox/HttpServer.h"
#include "sandbox/JsonRoutes.h"
#include "sandbox/PhoneService.h"
#include "sandbox/SoapServices.h"
#include "sandbox/StaticFiles.h"
#include "sandbox/Store.h"
#include "sandbox/VoucherPictures.h"
#include "sandbox/actions/CatalogueData.h"

namespace rg::sandbox {

namespace {

const char* kXml = "text/xml; charset=utf-8";
const char* kJson = "application/json; charset=utf-8";

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The names of the files served under /static/: letters, digits and '_', then ".png" or ".pdf".
bool isServedFileName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ending = std::string_view(name).substr(dot);
  if (ending != ".png" && ending != ".pdf") return false;
  return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

bool loadSettingsFile(const std::string& path, SandboxOptions& o, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) {
      error = path + ":" + std::to_string(n) + ": expected key=value";
      return false;
    }
    std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    try {
      if (key == "userId")
        o.userId = value;
      else if (key == "userPass")
        o.userPass = value;
      else if (key == "captchaCode")
        o.captchaCode = value;
      else if (key == "seatLockSeconds")
        o.seatLockSeconds = std::stoi(value);
      else if (key == "maxBodyBytes")
        o.maxBodyBytes = std::stoul(value);
      else if (key == "publicBase")
        o.publicBase = value;
      else if (key == "workerThreads")
        o.workerThreads = std::stoi(value);
      else if (key == "requestSeconds")
        o.requestSeconds = std::stod(value);
      else {
        error = path + ":" + std::to_string(n) + ": unknown setting " + key;
        return false;
      }
    } catch (const std::exception&) {
      error = path + ":" + std::to_string(n) + ": bad value for " + key;
      return false;
    }
  }
  return true;
}

struct Sandbox::Impl {
  SandboxOptions options;
  Store store;
  http::Server server;
  std::thread thread;
  int port = -1;
  std::string base;
  std::unique_ptr<PhoneContext> context;
  std::unique_ptr<PhoneService> phone;
  Services soap;
  Faults faults;
  std::map<std::string, StaticFile> vouchers;  // pictures of the seed vouchers, by file name
  std::mutex bannerMutex;
  std::map<int64_t, StaticFile> banners;  // events' banners, drawn when first asked for
  // Static files under a test's hold: the byte their transfers stop at, or none once released.
  std::mutex holdMutex;
  std::condition_variable holdCv;
  std::map<std::string, std::optional<size_t>> holds;
  std::map<std::string, int> waiting;  // transfers stopped at their hold now, by file
  bool holdsEnded = false;             // the sandbox stops: nothing waits any longer
  // Payments lapse while nobody asks: once a minute the sweeper closes those past their time.
  std::thread sweeper;
  std::mutex sweepMutex;
  std::condition_variable sweepCv;
  bool sweepEnded = false;

  // The server binds with address reuse only (no SO_REUSEPORT): a second sandbox on the same
  // port is refused rather than taking half the requests into another database.
  explicit Impl(SandboxOptions o)
      : options(std::move(o)), store(options.dataFile), server(limitsOf(options)) {}

  static http::Limits limitsOf(const SandboxOptions& o) {
    http::Limits limits;
    limits.maxBodyBytes = o.maxBodyBytes;
    limits.requestSeconds = o.requestSeconds;
    limits.workerThreads = std::max(2, o.workerThreads);
    return limits;
  }

  void setUp(int boundPort) {
    port = boundPort;
    base = options.publicBase.empty() ? "http://127.0.0.1:" + std::to_string(port)
                                      : options.publicBase;
    context = std::make_unique<PhoneContext>(PhoneContext{store, options, base});
    phone = std::make_unique<PhoneService>(*context);
    addContentActions(*phone);
    addCatalogueActions(*phone);
    addAccountActions(*phone);
    addTicketActions(*phone);
    addCardActions(*phone);
    addGoodsActions(*phone);
    addAuthOperations(soap.auth, *context);
    addVerifyOperations(soap.verify, *context);
    addPaymentOperations(soap.payment, *context);
    makeVoucherPictures();
    routes();
    expirePayments(*context);
    sweeper = std::thread([this] {
      std::unique_lock<std::mutex> lock(sweepMutex);
      while (!sweepCv.wait_for(lock, std::chrono::minutes(1), [this] { return sweepEnded; })) {
        lock.unlock();
        try {
          expirePayments(*context);
        } catch (const std::exception&) {  // the store was busy: the next round tries again
        }
        lock.lock();
      }
    });
  }

  // Pictures of the seed vouchers, served and left in "vouchers" beside the data file, where
  // the application's barcode reader stand-in looks for camera frames.
  void makeVoucherPictures() {
    std::vector<std::string> codes;
    {
      StoreLock lock(store.mutex());
      SQLite::Statement q(store.db(), "SELECT code FROM vouchers ORDER BY code");
      while (q.executeStep()) codes.push_back(q.getColumn(0).getString());
    }
    std::filesystem::path parent = std::filesystem::path(options.dataFile).parent_path();
    std::error_code ec;
    bool write = false;
    if (!parent.empty()) {
      std::filesystem::create_directories(parent / "vouchers", ec);
      write = !ec;
    }
    for (auto& [name, png] : voucherPictures(codes)) {
      vouchers[name] = {"image/png", png};
      if (write) std::ofstream(parent / "vouchers" / name, std::ios::binary) << png;
    }
  }

  // The banner of the event a file name names, with the event's title and summary in its
  // picture's colour; none for another name or an event that does not exist.
  const StaticFile* eventBanner(const std::string& name) {
    auto id = bannerEvent(name);
    if (!id) return nullptr;
    std::lock_guard<std::mutex> drawing(bannerMutex);
    if (auto it = banners.find(*id); it != banners.end()) return &it->second;
    std::string title, summary, picture;
    {
      StoreLock lock(store.mutex());
      SQLite::Statement q(store.db(), "SELECT title, summary, picture FROM events WHERE id=?");
      q.bind(1, *id);
      if (!q.executeStep()) return nullptr;
      title = q.getColumn(0).getString();
      summary = q.getColumn(1).getString();
      picture = q.getColumn(2).getString();
    }
    const bool blue = picture.rfind("event2", 0) == 0;
    return &(banners[*id] = {"image/png", blue ? makeBanner(title, summary, 40, 120, 200)
                                               : makeBanner(title, summary, 240, 140, 20)});
  }

  // After the request has been served (its change applied): a late answer, an HTTP 500, or none.
  // `name` for answers that are not SOAP (the wallet's settlement is "WalletSettle").
  void playFault(const http::Request& req, http::Response& res, const std::string& name = {}) {
    const std::string key =
        name.empty() ? Faults::nameOfSoapAction(req.get_header_value("SOAPAction")) : name;
    auto fault = faults.find(key);
    if (!fault) return;
    switch (fault->kind) {
      case Fault::Kind::Delay:
        faults.waitFor(fault->delayMs);
        break;
      case Fault::Kind::Http500:
        res.status = 500;
        res.set_content("", kXml);
        break;
      case Fault::Kind::Hold: {
        faults.waitWhileHeld(key);
        // A fault set in the hold's place plays on the held answer: a test reads the waiting
        // state, then lets the answer fail.
        auto next = faults.find(key);
        if (next && next->kind != Fault::Kind::Hold) playFault(req, res, name);
        break;
      }
      case Fault::Kind::DropAnswer:
        // The answer breaks off after its header: the client never reads a body.
        res.cutAfterHead = true;
        break;
      case Fault::Kind::DropElement:
        res.body = Faults::withoutElement(res.body, fault->element);
        break;
      case Fault::Kind::CloseUnanswered:
        res.closeUnanswered = true;
        break;
    }
  }

  void routes() {
    server.setExceptionHandler([](const http::Request&, http::Response& res) {
      res.status = 500;
      res.set_content("{\"result\":\"1\",\"message\":\"服务暂时不可用\"}", kJson);
    });
    server.Post("/phone/Service.asmx", [this](const http::Request& req, http::Response& res) {
      res.set_content(phone->handle(req.body, req.get_header_value("SOAPAction")), kXml);
      playFault(req, res);
    });
    auto soapRoute = [this](const char* path, SoapService& service) {
      server.Post(path, [this, &service](const http::Request& req, http::Response& res) {
        SoapReply reply = service.handle(req.body, req.get_header_value("SOAPAction"));
        res.status = reply.status;
        res.set_content(reply.body, kXml);
        playFault(req, res);
      });
    };
    soapRoute("/soap/auth", soap.auth);
    soapRoute("/soap/verify", soap.verify);
    soapRoute("/soap/payment", soap.payment);

    for (const JsonRoute& route : jsonRoutes()) {
      server.Post(route.path, [this, &route](const http::Request& req, http::Response& res) {
        JsonReply reply = route.run(JsonCall{*context, *phone, req});
        res.status = reply.status;
        res.set_content(std::move(reply.body), kJson);
        if (!route.fault.empty()) playFault(req, res, route.fault);
      });
    }

    server.Get("/static/*", [this](const http::Request& req, http::Response& res) {
      const std::string& name = req.matches[1];
      if (!isServedFileName(name)) {
        res.status = 404;
        return;
      }
      const StaticFile* file = nullptr;
      if (auto it = vouchers.find(name); it != vouchers.end()) file = &it->second;
      if (const StaticFile* made = staticFile(name)) file = made;
      if (!file) file = eventBanner(name);
      if (!file) {
        res.status = 404;
        return;
      }
      http::Stream how;
      std::optional<std::optional<size_t>> held;
      {
        std::lock_guard<std::mutex> lock(holdMutex);
        if (auto it = holds.find(name); it != holds.end()) held = it->second;
      }
      if (held) {
        if (*held) {
          how.holdAt = **held;
          how.hold = [this, name] {
            std::unique_lock<std::mutex> lock(holdMutex);
            ++waiting[name];
            holdCv.wait(lock, [&] { return holdsEnded || !holds.at(name); });
            --waiting[name];
          };
        }
      } else if (name == "magazine_cut.pdf") {
        // A connection that breaks at the middle of the file, on every attempt.
        how.cutAt = file->bytes.size() / 2;
      } else if (name.rfind("magazine", 0) == 0 && name.ends_with(".pdf")) {
        // Magazines arrive at a slow line's pace (32 KB every 10 ms) so that a download
        // can be watched, paused and resumed; one server ignores ranges and always sends
        // the whole file.
        how.chunkBytes = 32 * 1024;
        how.pauseMs = 10;
        how.ranges = name != "magazine_norange.pdf";
      }
      res.set_stream(file->bytes, file->type, how);
    });
  }
};

Sandbox::Sandbox(SandboxOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Sandbox::~Sandbox() {
  stop();
  if (impl_->sweeper.joinable()) impl_->sweeper.join();
}

int Sandbox::start(int port) {
  int bound = impl_->server.bind("127.0.0.1", port);
  if (bound < 0) return -1;
  impl_->setUp(bound);
  // Connections queue on the bound socket until the loop takes them; a stop() before it runs holds.
  impl_->thread = std::thread([this] { impl_->server.listen(); });
  return bound;
}

bool Sandbox::run(int port) {
  if (impl_->server.bind("127.0.0.1", port) < 0) return false;
  impl_->setUp(port);
  return impl_->server.listen();
}

void Sandbox::stop() {
  if (!impl_) return;
  {
    std::lock_guard<std::mutex> lock(impl_->holdMutex);
    impl_->holdsEnded = true;
  }
  impl_->holdCv.notify_all();
  {
    std::lock_guard<std::mutex> lock(impl_->sweepMutex);
    impl_->sweepEnded = true;
  }
  impl_->sweepCv.notify_all();
  impl_->faults.end();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int Sandbox::port() const { return impl_->port; }
std::string Sandbox::voucherPictureFolder() const {
  return (std::filesystem::path(impl_->options.dataFile).parent_path() / "vouchers").string();
}
std::string Sandbox::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

int64_t Sandbox::cardBalanceCents(const std::string& cardNo) const {
  StoreLock lock(impl_->store.mutex());
  auto q = impl_->store.query("SELECT balance_cents FROM member_cards WHERE card_no=?", cardNo);
  return q.executeStep() ? q.getColumn(0).getInt64() : -1;
}

int Sandbox::lockedSeatCount(const std::string& cinemaLinkId, const std::string& showSeqNo) const {
  StoreLock lock(impl_->store.mutex());
  auto q = impl_->store.query(
      "SELECT COUNT(*) FROM seat_locks WHERE cinema_link_id=? AND seq_no=? AND expires>?",
      cinemaLinkId, showSeqNo, impl_->store.now());
  q.executeStep();
  return q.getColumn(0).getInt();
}

int Sandbox::bookingCount() const {
  StoreLock lock(impl_->store.mutex());
  SQLite::Statement q(impl_->store.db(), "SELECT COUNT(*) FROM bookings");
  q.executeStep();
  return q.getColumn(0).getInt();
}

int Sandbox::accountCount() const {
  StoreLock lock(impl_->store.mutex());
  SQLite::Statement q(impl_->store.db(), "SELECT COUNT(*) FROM accounts");
  q.executeStep();
  return q.getColumn(0).getInt();
}

void Sandbox::setFault(const std::string& name, Fault fault) { impl_->faults.set(name, fault); }
void Sandbox::clearFault(const std::string& name) { impl_->faults.clear(name); }
std::string Sandbox::lastMessageTo(const std::string& phoneNo) const {
  StoreLock lock(impl_->store.mutex());
  SQLite::Statement q(impl_->store.db(),
                      "SELECT content FROM messages WHERE phone_no=? ORDER BY id DESC LIMIT 1");
  q.bind(1, phoneNo);
  return q.executeStep() ? q.getColumn(0).getString() : std::string();
}

void Sandbox::holdTransfers(const std::string& name, size_t atByte) {
  std::lock_guard<std::mutex> lock(impl_->holdMutex);
  impl_->holds[name] = atByte;
}

void Sandbox::releaseTransfers(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(impl_->holdMutex);
    impl_->holds[name] = std::nullopt;
  }
  impl_->holdCv.notify_all();
}

int Sandbox::heldTransfers(const std::string& name) const {
  std::lock_guard<std::mutex> lock(impl_->holdMutex);
  auto it = impl_->waiting.find(name);
  return it == impl_->waiting.end() ? 0 : it->second;
}

void Sandbox::advanceClock(int seconds) { impl_->store.advance(seconds); }

}  // namespace rg::sandbox
