#include "sandbox/Sandbox.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "sandbox/PhoneService.h"
#include "sandbox/Png.h"
#include "sandbox/SoapServices.h"
#include "sandbox/Store.h"
#include "sandbox/VoucherPictures.h"
#include "sandbox/actions/CatalogueData.h"

namespace rg::sandbox {

namespace {

const char* kXml = "text/xml; charset=utf-8";
const char* kJson = "application/json; charset=utf-8";

// A plain picture of one colour with a lighter band, made here so no outside picture is needed.
std::string makePng(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    bool band = y > height / 3 && y < height * 2 / 3;
    for (int x = 0; x < width; ++x) {
      raw += char(band ? std::min(255, r + 60) : r);
      raw += char(band ? std::min(255, g + 60) : g);
      raw += char(band ? std::min(255, b + 60) : b);
    }
  }
  return encodePng(width, height, raw, true);
}

// A one-page PDF with a title line; `padding` bytes of an unreferenced stream make it large.
std::string makePdf(const std::string& title, size_t padding = 0) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 320 480] "
                                      "/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                                      "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  if (padding > 0) {
    std::string fill(padding, ' ');
    for (size_t i = 0; i < padding; i += 64) fill[i] = '\n';
    objects.push_back("<< /Length " + std::to_string(padding) + " >>\nstream\n" + fill +
                      "\nendstream");
  }
  std::string stream = "BT /F1 18 Tf 30 420 Td (" + title + ") Tj ET";
  objects[3] =
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char buf[32];
    snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    out += buf;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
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
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> listenEnded{false};
  int port = -1;
  std::string base;
  std::unique_ptr<PhoneContext> context;
  std::unique_ptr<PhoneService> phone;
  Services soap;
  Faults faults;
  std::map<std::string, std::pair<std::string, std::string>> files;  // name → (type, bytes)

  explicit Impl(SandboxOptions o) : options(std::move(o)), store(options.dataFile) {
    // Address reuse only: with the library's default SO_REUSEPORT a second sandbox would bind
    // the same port and take half the requests into another database.
    server.set_socket_options([](int sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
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
    makeFiles();
    routes();
  }

  void makeFiles() {
    files["start_640x1136.png"] = {"image/png", makePng(64, 114, 200, 40, 40)};
    files["start_640x960.png"] = {"image/png", makePng(64, 96, 200, 40, 40)};
    files["event1.png"] = {"image/png", makePng(64, 26, 240, 140, 20)};
    files["event2.png"] = {"image/png", makePng(64, 26, 40, 120, 200)};
    // Banner strips of the same events, for the list headers.
    files["event1_banner.png"] = {"image/png", makePng(64, 9, 240, 140, 20)};
    files["event2_banner.png"] = {"image/png", makePng(64, 9, 40, 120, 200)};
    files["news1.png"] = {"image/png", makePng(40, 30, 60, 160, 90)};
    files["news2.png"] = {"image/png", makePng(40, 30, 160, 60, 160)};
    for (auto& [name, bytes] : cataloguePictures()) files[name] = {"image/png", bytes};
    files["magazine1.png"] = {"image/png", makePng(30, 40, 90, 90, 180)};
    for (int i = 1; i <= 13; ++i)
      files["magazine" + std::to_string(i) + ".pdf"] = {
          "application/pdf",
          makePdf("Reelgate Monthly " + std::to_string(i), i <= 2 ? (3u << 20) : 0)};
    files["magazine_norange.pdf"] = {"application/pdf", makePdf("Reelgate Monthly 14", 1u << 20)};
    files["magazine_cut.pdf"] = {"application/pdf", makePdf("Reelgate Monthly 15", 1u << 20)};
    makeVoucherPictures();
  }

  // Pictures of the seed vouchers, served and left in "vouchers" beside the data file, where
  // the application's barcode reader stand-in looks for camera frames.
  void makeVoucherPictures() {
    std::vector<std::string> codes;
    {
      std::lock_guard<std::mutex> lock(store.mutex());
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
      files[name] = {"image/png", png};
      if (write) std::ofstream(parent / "vouchers" / name, std::ios::binary) << png;
    }
  }

  // After the request has been served (its change applied): a late answer, an HTTP 500, or none.
  // `name` for answers that are not SOAP (the wallet's settlement is "WalletSettle").
  void playFault(const httplib::Request& req, httplib::Response& res,
                 const std::string& name = {}) {
    auto fault = faults.find(
        name.empty() ? Faults::nameOfSoapAction(req.get_header_value("SOAPAction")) : name);
    if (!fault) return;
    switch (fault->kind) {
      case Fault::Kind::Delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        break;
      case Fault::Kind::Http500:
        res.status = 500;
        res.set_content("", kXml);
        break;
      case Fault::Kind::DropAnswer:
        // The answer breaks off after its header: the client never reads a body.
        res.body.clear();
        res.set_content_provider("text/xml", [](size_t, httplib::DataSink&) { return false; });
        res.set_header("Connection", "close");
        break;
    }
  }

  void routes() {
    server.set_payload_max_length(options.maxBodyBytes);
    server.set_tcp_nodelay(true);
    const size_t workers = static_cast<size_t>(std::max(2, options.workerThreads));
    server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
          res.status = 500;
          res.set_content("{\"result\":\"1\",\"message\":\"服务暂时不可用\"}", kJson);
        });
    server.Post("/phone/Service.asmx", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_content(phone->handle(req.body, req.get_header_value("SOAPAction")), kXml);
      playFault(req, res);
    });
    auto soapRoute = [this](const char* path, SoapService& service) {
      server.Post(path, [this, &service](const httplib::Request& req, httplib::Response& res) {
        SoapReply reply = service.handle(req.body, req.get_header_value("SOAPAction"));
        res.status = reply.status;
        res.set_content(reply.body, kXml);
        playFault(req, res);
      });
    };
    soapRoute("/soap/auth", soap.auth);
    soapRoute("/soap/verify", soap.verify);
    soapRoute("/soap/payment", soap.payment);

    server.Post(R"(/mobileapi/+api/captchas/requests)", [this](const httplib::Request& req,
                                                               httplib::Response& res) {
      nlohmann::json in = nlohmann::json::parse(req.body, nullptr, false);
      static const std::regex mobile("^1[3-9][0-9]{9}$");
      if (!in.is_object() || !in.contains("Type") || !in.contains("Identity") ||
          !in["Type"].is_string() || !in["Identity"].is_string() || in["Type"] != "mobile" ||
          !std::regex_match(in["Identity"].get<std::string>(), mobile)) {
        res.set_content(nlohmann::json{{"Code", 1}, {"Message", "手机号码格式错误"}}.dump(), kJson);
        return;
      }
      std::string token = createCaptcha(*context, in["Identity"].get<std::string>());
      res.set_content(
          nlohmann::json{{"Code", 0}, {"Message", "验证码已发送"}, {"Token", token}}.dump(), kJson);
    });
    server.Post(R"(/mobileapi/+api/captchas/verify)", [this](const httplib::Request& req,
                                                             httplib::Response& res) {
      nlohmann::json in = nlohmann::json::parse(req.body, nullptr, false);
      auto text = [&in](const char* k) {
        return in.is_object() && in.contains(k) && in[k].is_string() ? in[k].get<std::string>()
                                                                     : std::string();
      };
      if (text("Token").empty() || text("Code").empty()) {
        res.set_content(nlohmann::json{{"Code", 1}, {"Message", "缺少参数"}}.dump(), kJson);
        return;
      }
      std::lock_guard<std::mutex> lock(store.mutex());
      bool ok = !checkCaptcha(*context, text("Token"), text("Code"), text("Disposable") == "true")
                     .empty();
      res.set_content(ok ? nlohmann::json{{"Code", 0}, {"Message", "验证成功"}}.dump()
                         : nlohmann::json{{"Code", 1}, {"Message", "验证码错误或已过期"}}.dump(),
                      kJson);
    });

    server.Post("/upgrade/download/update/qryphoneversion", [this](const httplib::Request& req,
                                                                   httplib::Response& res) {
      if (!req.has_param("feature") || req.get_param_value("system") != "iPhone") {
        res.set_content(nlohmann::json{{"result", "1"}, {"message", "参数错误"}}.dump(), kJson);
        return;
      }
      res.set_content(nlohmann::json{{"result", "0"},
                                     {"message", "成功"},
                                     {"versionCode", "1"},
                                     {"forcedUpdate", "0"},
                                     {"updateInfo", "当前已是最新版本"},
                                     {"downloadUrl", base + "/upgrade/download/reelgate"}}
                          .dump(),
                      kJson);
    });

    // The wallet stand-in settles a payment made by CreatePayment: {"paymentId": 7, "outcome":
    // "success"|"cancel"}.
    server.Post("/wallet/settle", [this](const httplib::Request& req, httplib::Response& res) {
      nlohmann::json in = nlohmann::json::parse(req.body, nullptr, false);
      int64_t id = 0;
      if (in.is_object() && in.contains("paymentId")) {
        if (in["paymentId"].is_number_integer())
          id = in["paymentId"].get<int64_t>();
        else if (in["paymentId"].is_string()) {
          try {
            id = std::stoll(in["paymentId"].get<std::string>());
          } catch (...) {
            id = 0;
          }
        }
      }
      std::string outcome = in.is_object() && in.contains("outcome") && in["outcome"].is_string()
                                ? in["outcome"].get<std::string>()
                                : "";
      if (id <= 0 || (outcome != "success" && outcome != "cancel")) {
        res.status = 400;
        res.set_content(nlohmann::json{{"result", "1"}, {"message", "参数错误"}}.dump(), kJson);
        return;
      }
      std::string message;
      bool ok = settlePayment(*context, *phone, id, outcome == "success", message);
      res.status = ok ? 200 : 404;
      res.set_content(nlohmann::json{{"result", ok ? "0" : "1"}, {"message", message}}.dump(),
                      kJson);
      playFault(req, res, "WalletSettle");
    });

    // The social sign-in kit's authorisation: form {platform, app_key} → {uid, nickname,
    // access_token}. One identity per platform and app key; the token is kept hashed and proves the
    // uid to Authenticate.
    server.Post("/social", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string platform = req.get_param_value("platform"),
                        appKey = req.get_param_value("app_key");
      const int type = platform == "1" ? 5 : (platform == "2" || platform == "6") ? 6 : 0;
      if (type == 0 || appKey.empty() || appKey.size() > 128) {
        res.status = 400;
        res.set_content(
            nlohmann::json{{"result", "1"}, {"message", "不支持的平台或缺少 app_key"}}.dump(),
            kJson);
        return;
      }
      const std::string uid = Store::socialUid(type == 5 ? "1" : platform, appKey);
      const std::string token = Store::randomToken(), salt = Store::newSalt();
      std::lock_guard<std::mutex> lock(store.mutex());
      store.query("DELETE FROM social_grants WHERE created<?", store.now() - 30 * 86400).exec();
      store
          .query("INSERT INTO social_grants VALUES(?,?,?,?,?)", type, uid, salt,
                 Store::hashSecret(salt, token), store.now())
          .exec();
      res.set_content(nlohmann::json{{"uid", uid},
                                     {"nickname", "影迷" + uid.substr(uid.size() - 4)},
                                     {"access_token", token}}
                          .dump(),
                      kJson);
    });

    // The wallet stand-in's sign-in: issues an authorisation code for a wallet user.
    server.Post("/wallet/authorize", [this](const httplib::Request&, httplib::Response& res) {
      std::string code = Store::randomToken(), uid = "2088000000000001";
      std::lock_guard<std::mutex> lock(store.mutex());
      store.query("INSERT INTO alipay_grants(code, uid) VALUES(?,?)", code, uid).exec();
      res.set_content(
          nlohmann::json{{"result", "0"}, {"auth_code", code}, {"alipay_user_id", uid}}.dump(),
          kJson);
    });

    server.Get(R"(/static/([A-Za-z0-9_]+\.(png|pdf)))", [this](const httplib::Request& req,
                                                               httplib::Response& res) {
      const std::string name = req.matches[1].str();
      auto it = files.find(name);
      if (it == files.end()) {
        res.status = 404;
        return;
      }
      const std::string& body = it->second.second;
      if (name == "magazine_norange.pdf") {
        // A server that ignores ranges: always the whole file from its first byte.
        const_cast<httplib::Request&>(req).ranges.clear();
      } else if (name == "magazine_cut.pdf") {
        // A connection that breaks at the middle of the file, on every attempt.
        const size_t cut = body.size() / 2;
        res.set_content_provider(
            body.size(), it->second.first.c_str(),
            [&body, cut](size_t offset, size_t length, httplib::DataSink& sink) {
              if (offset >= cut) return false;
              sink.write(body.data() + offset, std::min(length, cut - offset));
              return true;
            });
        return;
      }
      if (name.rfind("magazine", 0) == 0 && name.size() > 4 &&
          name.substr(name.size() - 4) == ".pdf") {
        // Magazines arrive at a slow line's pace (32 KB every 10 ms), ranges honoured, so that a
        // download can be watched, paused and resumed.
        res.set_content_provider(body.size(), it->second.first.c_str(),
                                 [&body](size_t offset, size_t length, httplib::DataSink& sink) {
                                   const size_t n = std::min<size_t>(length, 32 * 1024);
                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                   sink.write(body.data() + offset, n);
                                   return true;
                                 });
        return;
      }
      res.set_content(body, it->second.first.c_str());
    });
  }
};

Sandbox::Sandbox(SandboxOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Sandbox::~Sandbox() { stop(); }

int Sandbox::start(int port) {
  int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                        : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) return -1;
  impl_->setUp(bound);
  impl_->listenEnded = false;
  impl_->thread = std::thread([this] {
    impl_->server.listen_after_bind();
    impl_->listenEnded = true;
  });
  // stop() before the accept loop runs would be lost; wait until it runs.
  while (!impl_->server.is_running() && !impl_->listenEnded)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return bound;
}

bool Sandbox::run(int port) {
  if (!impl_->server.bind_to_port("127.0.0.1", port)) return false;
  impl_->setUp(port);
  return impl_->server.listen_after_bind();
}

void Sandbox::stop() {
  if (!impl_) return;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int Sandbox::port() const { return impl_->port; }
std::string Sandbox::voucherPictureFolder() const {
  return (std::filesystem::path(impl_->options.dataFile).parent_path() / "vouchers").string();
}
std::string Sandbox::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

int64_t Sandbox::cardBalanceCents(const std::string& cardNo) const {
  std::lock_guard<std::mutex> lock(impl_->store.mutex());
  auto q = impl_->store.query("SELECT balance_cents FROM member_cards WHERE card_no=?", cardNo);
  return q.executeStep() ? q.getColumn(0).getInt64() : -1;
}

int Sandbox::lockedSeatCount(const std::string& cinemaLinkId, const std::string& showSeqNo) const {
  std::lock_guard<std::mutex> lock(impl_->store.mutex());
  auto q = impl_->store.query(
      "SELECT COUNT(*) FROM seat_locks WHERE cinema_link_id=? AND seq_no=? AND expires>?",
      cinemaLinkId, showSeqNo, impl_->store.now());
  q.executeStep();
  return q.getColumn(0).getInt();
}

int Sandbox::bookingCount() const {
  std::lock_guard<std::mutex> lock(impl_->store.mutex());
  SQLite::Statement q(impl_->store.db(), "SELECT COUNT(*) FROM bookings");
  q.executeStep();
  return q.getColumn(0).getInt();
}

int Sandbox::accountCount() const {
  std::lock_guard<std::mutex> lock(impl_->store.mutex());
  SQLite::Statement q(impl_->store.db(), "SELECT COUNT(*) FROM accounts");
  q.executeStep();
  return q.getColumn(0).getInt();
}

void Sandbox::setFault(const std::string& name, Fault fault) { impl_->faults.set(name, fault); }
void Sandbox::clearFault(const std::string& name) { impl_->faults.clear(name); }
std::string Sandbox::lastMessageTo(const std::string& phoneNo) const {
  std::lock_guard<std::mutex> lock(impl_->store.mutex());
  SQLite::Statement q(impl_->store.db(),
                      "SELECT content FROM messages WHERE phone_no=? ORDER BY id DESC LIMIT 1");
  q.bind(1, phoneNo);
  return q.executeStep() ? q.getColumn(0).getString() : std::string();
}

void Sandbox::advanceClock(int seconds) { impl_->store.advance(seconds); }

}  // namespace rg::sandbox
