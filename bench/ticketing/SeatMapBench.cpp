// The seat map. One frame of the screen with the large hall (30 rows of 40 seats, two aisles)
// against a plain cairo program drawing the same seat pictures at the same places, in paired
// runs; the seat chart rebuilt for 2,500, 10,000 and 19,600 seats (per seat, to show it is
// linear); one
// tap on the screen (rule check, restyle, chips); the plan text parsed into the section's matrix.
//   seatmap_bench [pairs]        SEATMAP_PNG=a.png,b.png writes the measured frame and the floor's
//   seatmap_bench --frames N [floor|both]   draws only the frame, the stricter floor or both in
//                                           turn, N times, for a profiler
//   seatmap_bench --rebuilds N [small]       rebuilds only the chart of 10,000 (or 2,500) seats,
//                                           N times
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/DrawerController.h"
#include "platform/net/HttpClient.h"
#include "platform/render/Canvas.h"
#include "platform/render/Renderer.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "src/account/VTUser.h"
#include "src/ticketing/VTSeatDataManager.h"
#include "src/ticketing/VTSeatMatrix.h"
#include "src/ticketing/VTSeatingViewController.h"

namespace {

// A hall of `rows` rows and `columns` grid columns; the columns in `aisles` hold no seat.
struct Hall {
  std::string id;
  int rows, columns;
  std::vector<int> aisles;
  size_t seats() const { return size_t(rows) * size_t(columns - int(aisles.size())); }
};

const Hall kLargeHall{"9", 30, 42, {11, 32}};  // 1,200 seats
const Hall kRebuildSmall{"10", 50, 50, {}};    // 2,500 seats
const Hall kRebuildLarge{"11", 100, 100, {}};  // 10,000 seats
const Hall kRebuildHuge{"12", 140, 140, {}};   // 19,600 seats

std::string planOf(const Hall& hall) {
  std::string x =
      "<?xml version=\"1.0\"?><doc><seatPlan seatUpdateTime=\"2026-12-01\"><effective>"
      "<section id=\"01\" name=\"巨幕区\">";
  for (int r = 1; r <= hall.rows; ++r)
    for (int c = 1; c <= hall.columns; ++c) {
      if (std::find(hall.aisles.begin(), hall.aisles.end(), c) != hall.aisles.end()) continue;
      const std::string row = std::to_string(r), col = std::to_string(c);
      x += "<seat rowId=\"" + row + "\" rowNum=\"" + row + "\" columnId=\"" + col +
           "\" columnNum=\"" + col + "\" typeInd=\"N\" damagedFlg=\"N\" loveInd=\"0\"/>";
    }
  return x + "</section></effective></seatPlan></doc>";
}

// Every seventh seat is sold: the map shows two pictures, as a hall in sale does.
bool soldAt(int row, int column) { return (row * 13 + column) % 7 == 0; }

// The phone service's answer to the sold-seat query (every other request is refused): the
// screen puts its spinner away and shows the hall as it stands.
class SoldSeats final : public rg::net::HttpTransport {
 public:
  explicit SoldSeats(const Hall& hall) {
    std::string sold =
        "<showSeats result=\"0\" message=\"\" seatUpdateTime=\"2026-12-01\"><section>";
    for (int r = 1; r <= hall.rows; ++r)
      for (int c = 1; c <= hall.columns; ++c)
        if (soldAt(r, c))
          sold +=
              "<seat rowId=\"" + std::to_string(r) + "\" columnId=\"" + std::to_string(c) + "\"/>";
    sold += "</section></showSeats>";
    const std::string inner =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><data result=\"0\" message=\"\">" + sold +
        "</data>";
    std::string escaped;
    for (char ch : inner)
      escaped += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
    answer_ =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><qryTicketResponse "
        "xmlns=\"http://ns/\"><qryTicketResult>" +
        escaped + "</qryTicketResult></qryTicketResponse></soap:Body></soap:Envelope>";
  }
  std::optional<rg::net::HttpResponse> send(const rg::net::HttpRequest& request, rg::Error*,
                                            const std::atomic<bool>*) override {
    rg::net::HttpResponse response;
    response.url = request.url;
    response.status = 404;
    for (auto& [name, value] : request.headers)
      if (name == "SOAPAction" && value.find("qryTicket") != std::string::npos) {
        response.status = 200;
        response.mimeType = "text/xml";
        response.textEncoding = "utf-8";
        response.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
        response.body = answer_;
      }
    return response;
  }

 private:
  std::string answer_;
};

// Seat selection of a hall, its plan from the seat-plan store (kept in `folder`, which the
// bench's halls share), on the manual clock.
struct Screen {
  std::unique_ptr<rg::testing::UIDriver> driver;
  std::shared_ptr<VTSeatingViewController> seating;
  Hall hall;

  Screen(const Hall& h, const std::string& folder) : hall(h) {
    rg::paths::setDataRootForTesting(folder);
    rg::net::HttpClient::shared().setTransport(std::make_shared<SoldSeats>(hall));
    auto path = VTSeatDataManager::sharedManager()->pathWithCinemaLinkId("B001", hall.id);
    std::ofstream(*path) << planOf(hall);
    driver = std::make_unique<rg::testing::UIDriver>();
    auto nav = driver->startInNavigation(std::make_shared<rg::ViewController>());
    seating = std::make_shared<VTSeatingViewController>();
    auto order = std::make_shared<VTTicketOrder>();
    order->cinemaLinkId = "B001";
    order->cinemaId = "B01";
    order->setHallId(hall.id);
    order->hallName = "巨幕厅";
    order->filmName = "海底迷城";
    order->showDate = "2026-12-14";
    order->showTime = "2030";
    // A signed-in user: a signed-out one is asked to sign in on arrival and the screen leaves.
    VTUser::sharedUser()->setUserName(std::string("bench"));
    VTUser::sharedUser()->setLogined(true);
    seating->setOrder(order);
    seating->setCinemaConfig(VTXMLDocument::documentWithXMLString(
        "<data><maxTicketsPerBooking>4</maxTicketsPerBooking></data>"));
    nav->pushViewController(
        std::make_shared<rg::DrawerController>(seating, std::make_shared<rg::ViewController>()),
        false);
    driver->runUntil([this] { return seating->hasPlan(); }, 30);
    driver->advance(1);
    // The operator's seat notice greets the user; measured is the map once it is closed.
    if (!driver->visibleAlerts().empty()) driver->answerAlert("确认");
    driver->advance(1);
  }
  // Whether the whole seat map is on screen, still and uncovered: otherwise the figures would
  // measure something else (a screen sliding away, an alert over it).
  bool onScreen() const {
    auto chart = seating->seatChartView();
    rg::Rect inWindow = chart->convertRectToView(chart->bounds(), driver->window().get());
    for (rg::View* v = chart.get(); v; v = v->superview())
      if (v->hasRunningAnimations() || v->isHidden()) return false;
    return driver->visibleOverlays().empty() && inWindow.x() == 0 && seatCount() == hall.seats() &&
           !loading() && soldShown();
  }
  size_t seatCount() const {
    size_t n = 0;
    if (auto mat = seating->seatMat())
      for (auto& seat : mat->seatsData()) n += seat ? 1 : 0;
    return n;
  }
  size_t buttonCount() const {
    size_t n = 0;
    for (auto& v : seating->seatChartView()->seatMatrixView()->subviews())
      n += dynamic_cast<rg::Button*>(v.get()) ? 1 : 0;
    return n;
  }
  bool loading() const {
    for (auto& hud : seating->huds())
      if (hud && hud->window() && !hud->isHidden()) return true;
    return false;
  }
  // The sold seats' answer has arrived: a sold seat of the first row looks unlike a free one.
  bool soldShown() const {
    auto chart = seating->seatChartView();
    std::shared_ptr<rg::Button> sold, free;
    for (int c = 1; c <= hall.columns; ++c)
      if (auto b = chart->buttonAtPoint({1, c})) (soldAt(1, c) ? sold : free) = b;
    return sold && free && sold->currentBackgroundImage() != free->currentBackgroundImage();
  }
  ~Screen() {
    seating.reset();
    driver.reset();
    rg::net::HttpClient::shared().setTransport(nullptr);
  }
};

// What a plain cairo program draws for the seat map: every seat's picture, scaled into the
// seat's place on the screen, within the area the seat map shows, over the screen's background.
// `prescaled`: a stricter bar, each picture scaled once to a seat's size in device pixels and
// then copied to every place on whole pixels, leaving cairo nothing to filter per seat.
class SeatFloor {
 public:
  SeatFloor(const Screen& screen, int width, int height, bool prescaled) {
    auto window = screen.driver->window();
    auto chart = screen.seating->seatChartView();
    auto scroll = chart->scrollView();
    area_ = scroll->convertRectToView(scroll->bounds(), window.get());
    const rg::Color bg = screen.seating->view()->backgroundColor();
    background_[0] = bg.r;
    background_[1] = bg.g;
    background_[2] = bg.b;
    for (auto& v : chart->seatMatrixView()->subviews()) {
      auto* button = dynamic_cast<rg::Button*>(v.get());
      if (!button || button->isHidden()) continue;
      auto image = button->currentBackgroundImage();
      if (!image || !image->bitmap()) continue;
      const auto& bitmap = image->bitmap();
      auto& surface = surfaces_[bitmap.get()];
      if (!surface)
        surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bitmap->pixels.data())),
            CAIRO_FORMAT_ARGB32, bitmap->width, bitmap->height, bitmap->width * 4);
      bitmaps_.push_back(bitmap);
      rg::Rect place = button->convertRectToView(button->bounds(), window.get());
      if (!prescaled) {
        seats_.push_back({place, surface, double(bitmap->width), double(bitmap->height)});
        continue;
      }
      const int w = int(std::lround(place.width() * 2)), h = int(std::lround(place.height() * 2));
      auto& scaled = scaled_[{bitmap.get(), w * 100000 + h}];
      if (!scaled) {
        scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* sc = cairo_create(scaled);
        cairo_scale(sc, double(w) / bitmap->width, double(h) / bitmap->height);
        cairo_set_source_surface(sc, surface, 0, 0);
        cairo_paint(sc);
        cairo_destroy(sc);
        cairo_surface_set_device_scale(scaled, 2, 2);
      }
      place = {std::round(place.x() * 2) / 2, std::round(place.y() * 2) / 2, w / 2.0, h / 2.0};
      seats_.push_back({place, scaled, 0, 0});
    }
    target_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cr_ = cairo_create(target_);
    cairo_scale(cr_, 2, 2);
  }
  ~SeatFloor() {
    cairo_destroy(cr_);
    cairo_surface_destroy(target_);
    for (auto& [bitmap, surface] : surfaces_) cairo_surface_destroy(surface);
    for (auto& [key, surface] : scaled_) cairo_surface_destroy(surface);
  }
  void draw() {
    cairo_set_source_rgb(cr_, background_[0], background_[1], background_[2]);
    cairo_paint(cr_);
    cairo_save(cr_);
    cairo_rectangle(cr_, area_.x(), area_.y(), area_.width(), area_.height());
    cairo_clip(cr_);
    for (const Seat& s : seats_) {
      if (s.width == 0) {  // already at device size
        cairo_set_source_surface(cr_, s.picture, s.place.x(), s.place.y());
        cairo_paint(cr_);
        continue;
      }
      cairo_save(cr_);
      cairo_translate(cr_, s.place.x(), s.place.y());
      cairo_scale(cr_, s.place.width() / s.width, s.place.height() / s.height);
      cairo_set_source_surface(cr_, s.picture, 0, 0);
      cairo_paint(cr_);
      cairo_restore(cr_);
    }
    cairo_restore(cr_);
    cairo_surface_flush(target_);
  }
  size_t seats() const { return seats_.size(); }
  // The floor's pixel at each seat's centre against the frame's: how many differ visibly.
  size_t differingSeats(const rg::render::Canvas& frame) const {
    const auto* mine = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target_));
    const int stride = cairo_image_surface_get_stride(target_) / 4;
    size_t n = 0;
    for (const Seat& s : seats_) {
      const int x = int(std::floor((s.place.midX()) * 2)), y = int(std::floor(s.place.midY() * 2));
      if (!area_.contains({s.place.midX(), s.place.midY()})) continue;
      const auto a = rg::render::unpack(mine[size_t(y) * size_t(stride) + size_t(x)]);
      const auto b = rg::render::unpack(frame.pixel(x, y));
      if (std::abs(a.r - b.r) > 8 || std::abs(a.g - b.g) > 8 || std::abs(a.b - b.b) > 8) ++n;
    }
    return n;
  }
  void writePng(const std::string& path) const {
    cairo_surface_write_to_png(target_, path.c_str());
  }

 private:
  struct Seat {
    rg::Rect place;
    cairo_surface_t* picture;
    double width, height;
  };
  rg::Rect area_;
  double background_[3] = {0, 0, 0};
  std::map<const rg::Bitmap*, cairo_surface_t*> surfaces_;
  std::map<std::pair<const rg::Bitmap*, int>, cairo_surface_t*> scaled_;
  std::vector<std::shared_ptr<const rg::Bitmap>> bitmaps_;  // the pixels the surfaces read
  std::vector<Seat> seats_;
  cairo_surface_t* target_ = nullptr;
  cairo_t* cr_ = nullptr;
};

double medianOf(std::vector<double> v) { return rg::bench::percentileOf(std::move(v), 0.5); }

// One tap: choose a seat in the middle of a row (rule check, restyle, chips), then release it.
double tapMedianMs(Screen& s) {
  auto chart = s.seating->seatChartView();
  std::vector<double> ms;
  for (int i = 0; i < 201; ++i) {
    VTSeatPoint p{15, 20};
    auto button = chart->buttonAtPoint(p);
    if (!button) return -1;
    ms.push_back(rg::bench::timedMs([&] { s.seating->didSelectSeat(*chart, *button, p); }));
  }
  // 201 taps on one seat leave it chosen: every tap went through the rule and the restyle.
  if (s.seating->selectedSeats()->size() != 1) return -1;
  return medianOf(ms);
}

// Rebuilds of the chart of each hall, the halls taking turns; milliseconds by hall.
std::map<std::string, std::vector<double>> rebuilds(const std::vector<Hall>& halls, int rounds,
                                                    int perRound, const std::string& folder) {
  std::map<std::string, std::vector<double>> ms;
  for (int round = 0; round < rounds; ++round)
    for (const Hall& hall : halls) {
      Screen screen(hall, folder);
      if (screen.buttonCount() != hall.seats()) {
        std::fprintf(stderr, "the chart of %zu seats shows %zu buttons\n", hall.seats(),
                     screen.buttonCount());
        std::exit(1);
      }
      auto chart = screen.seating->seatChartView();
      for (int i = 0; i < perRound; ++i)
        ms[hall.id].push_back(rg::bench::timedMs([&] { chart->reloadData(); }));
      // The first build: the chart emptied beforehand (untimed), so every button is made anew.
      auto matrix = chart->seatMatrixView();
      for (int i = 0; i < perRound; ++i) {
        while (!matrix->subviews().empty()) matrix->subviews().back()->removeFromSuperview();
        ms[hall.id + " first"].push_back(rg::bench::timedMs([&] { chart->reloadData(); }));
      }
    }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  rg::RunLoop::main();  // this thread is the main thread
  rg::Application::shared().setStatusBarHidden(true);
  const bool framesOnly = argc > 2 && std::string(argv[1]) == "--frames";
  const bool option = argc > 2 && std::string(argv[1]).rfind("--", 0) == 0;
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[option ? 2 : 1])) : 101;
  // One data folder for the whole run: the seat-plan store keeps the folder it first saw.
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("seatmap-bench-" + std::to_string(getpid())))
          .string();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  struct Cleanup {
    std::string folder;
    ~Cleanup() { std::filesystem::remove_all(folder); }
  } cleanup{folder};
  if (argc > 2 && std::string(argv[1]) == "--rebuilds") {
    const Hall& hall = argc > 3 && std::string(argv[3]) == "small" ? kRebuildSmall : kRebuildLarge;
    Screen screen(hall, folder);
    auto chart = screen.seating->seatChartView();
    for (int i = 0; i < pairs; ++i) chart->reloadData();
    return screen.buttonCount() == hall.seats() ? 0 : 1;
  }
  {
    Screen screen(kLargeHall, folder);
    if (!screen.onScreen()) {
      std::fprintf(stderr, "the seat map of the large hall is not on screen:\n%s\n",
                   screen.driver->describe().c_str());
      return 1;
    }
    auto window = screen.driver->window();
    window->layoutIfNeeded();
    rg::render::Canvas canvas(320, 568, 2);
    if (framesOnly) {
      SeatFloor prescaled(screen, canvas.pixelWidth(), canvas.pixelHeight(), true);
      const std::string which = argc > 3 ? argv[3] : "";
      for (int i = 0; i < pairs; ++i) {
        if (which != "floor") rg::render::drawWindow(canvas, *window);
        if (which == "floor" || which == "both") prescaled.draw();
      }
      return 0;
    }
    SeatFloor floor(screen, canvas.pixelWidth(), canvas.pixelHeight(), false);
    SeatFloor prescaled(screen, canvas.pixelWidth(), canvas.pixelHeight(), true);
    auto frame = rg::bench::runPaired(
        pairs, [&] { rg::render::drawWindow(canvas, *window); }, [&] { floor.draw(); });
    rg::bench::printPaired("seat screen, 1,200 seats, one frame",
                           "the seat pictures drawn at the same places with cairo", frame, 1.5);
    // For information only: this one copies the screen's own choice (pictures scaled once and
    // kept) and puts many seats on other pixels, so it is no floor for the same work.
    auto strict = rg::bench::runPaired(
        pairs, [&] { rg::render::drawWindow(canvas, *window); }, [&] { prescaled.draw(); });
    rg::bench::printPaired("seat screen, 1,200 seats, one frame",
                           "the same with each picture scaled once, copied to whole pixels",
                           strict);
    std::printf(
        "  %zu seat pictures drawn by each floor; seats whose centre differs from the frame: "
        "%zu and %zu\n",
        floor.seats(), floor.differingSeats(canvas), prescaled.differingSeats(canvas));
    if (const char* png = std::getenv("SEATMAP_PNG")) {
      const std::string both = png;
      const size_t comma = both.find(',');
      canvas.writePng(both.substr(0, comma));
      if (comma != std::string::npos) prescaled.writePng(both.substr(comma + 1));
    }
    const double tap = tapMedianMs(screen);
    std::printf("one tap (rule check and restyle), median of 201: %.3f ms (target < 1 ms) %s\n",
                tap, tap >= 0 && tap < 1 ? "OK" : "MISSED");
  }

  {
    auto ms = rebuilds({kRebuildSmall, kRebuildLarge, kRebuildHuge}, 3, 7, folder);
    const double small = medianOf(ms[kRebuildSmall.id]), large = medianOf(ms[kRebuildLarge.id]),
                 huge = medianOf(ms[kRebuildHuge.id]);
    const double perSmall = small * 1000 / double(kRebuildSmall.seats()),
                 perLarge = large * 1000 / double(kRebuildLarge.seats()),
                 perHuge = huge * 1000 / double(kRebuildHuge.seats());
    // Linear is judged past the caches: the buttons of 2,500 seats (some 7 MB) fit the
    // processor's last-level cache and those of 10,000 do not, which costs each seat the same
    // work more (the instructions a seat takes are the same in both halls); from 10,000 seats on,
    // any growth of the cost a seat is the rebuild's own.
    const double growth = perHuge / perLarge;
    std::printf(
        "seat chart rebuild (medians of 21): 10,000 seats %.2f ms (%.2f us a seat; target <= 15 "
        "ms) %s; 19,600 seats %.2f ms (%.2f us a seat, %.2fx the 10,000 seats'; target linear, "
        "<= 1.3x) %s; 2,500 seats %.2f ms (%.2f us a seat, its buttons within the caches)\n",
        large, perLarge, large <= 15 ? "OK" : "MISSED", huge, perHuge, growth,
        growth <= 1.3 ? "OK" : "MISSED", small, perSmall);
    const double firstSmall = medianOf(ms[kRebuildSmall.id + " first"]),
                 firstLarge = medianOf(ms[kRebuildLarge.id + " first"]);
    std::printf(
        "seat chart first build, every button made (medians of 21): 2,500 seats %.2f ms (%.2f us "
        "a seat), 10,000 seats %.2f ms (%.2f us a seat, %.2fx the smaller hall's)\n",
        firstSmall, firstSmall * 1000 / double(kRebuildSmall.seats()), firstLarge,
        firstLarge * 1000 / double(kRebuildLarge.seats()),
        (firstLarge / double(kRebuildLarge.seats())) /
            (firstSmall / double(kRebuildSmall.seats())));
  }

  {
    const std::string text = planOf(kLargeHall);
    std::vector<double> ms;
    size_t seats = 0;
    for (int i = 0; i < 21; ++i)
      ms.push_back(rg::bench::timedMs([&] {
        auto doc = VTXMLDocument::documentWithData(text);
        auto sections = doc->valueForKeyPath("seatPlan.effective.section[]").asList();
        VTSeatMatrix matrix(
            (*sections)[0]->valueForKeyPath("seat[]").asList().value_or(VTXMLElementList{}));
        seats = matrix.seatsData().size();
      }));
    std::printf("plan of 1,200 seats parsed into a matrix (median of 21): %.2f ms (%zu cells)\n",
                medianOf(ms), seats);
  }
  return 0;
}
