// The seat map. One frame of the screen with the large hall (30 rows of 40 seats, two aisles)
// against a plain cairo and pango program drawing the same frame (each picture scaled once), in
// paired runs, with the two frames compared pixel by pixel; the seat chart rebuilt for 2,500,
// 5,000, 10,000 and 19,600 seats (the cost a seat, to judge it linear); one tap on the screen (rule
// check, restyle, chips); the plan text parsed into the section's matrix.
//   seatmap_bench [pairs]        SEATMAP_PNG=a.png,b.png writes the measured frame and the floor's
//   seatmap_bench --frames N [floor|both]   draws only the frame, the floor or both in turn,
//                                           N times, for a profiler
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
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/Paired.h"
#include "bench/PlainFrame.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/DrawerController.h"
#include "platform/net/HttpClient.h"
#include "platform/render/Canvas.h"
#include "platform/render/Renderer.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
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
const Hall kRebuildMiddle{"13", 50, 100, {}};  // 5,000 seats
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

// What a plain cairo and pango program draws for the seat screen: the same fills, texts and
// pictures at the same places. It has them as a list (a plain program has them as its
// constants; here they are read once from the screen), each picture scaled once to its size and
// sub-pixel place on the device and each text laid out once; a frame paints the list, with
// nothing that a later opaque fill hides.
class ScreenFloor {
 public:
  ScreenFloor(const Screen& screen, int width, int height) {
    target_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cr_ = cairo_create(target_);
    cairo_scale(cr_, 2, 2);
    context_ = rg::bench::plainTextContext(cr_);
    auto window = screen.driver->window();
    window->layoutIfNeeded();
    const rg::Rect all = window->bounds();
    Item clear(Item::Clear);
    clear.box = all;
    clear.color = {0, 0, 0, 1};
    items_.push_back(clear);
    collect(*window, *window, -1);
    dropHidden();
    for (auto& v : screen.seating->seatChartView()->seatMatrixView()->subviews())
      if (auto* b = dynamic_cast<rg::Button*>(v.get()); b && !b->isHidden()) ++seats_;
  }
  ~ScreenFloor() {
    g_object_unref(context_);
    cairo_destroy(cr_);
    cairo_surface_destroy(target_);
    for (auto& [bitmap, surface] : surfaces_) cairo_surface_destroy(surface);
  }
  ScreenFloor(const ScreenFloor&) = delete;
  ScreenFloor& operator=(const ScreenFloor&) = delete;

  void draw() {
    int clip = -2;  // none set yet
    auto clipTo = [&](int c) {
      if (c == clip) return;
      cairo_reset_clip(cr_);
      if (c >= 0) {
        const rg::Rect& r = clips_[size_t(c)];
        cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
        cairo_clip(cr_);
      }
      clip = c;
    };
    for (const Item& item : items_) {
      if (item.dropped) continue;
      clipTo(item.clip);
      const rg::Rect& b = item.box;
      switch (item.kind) {
        case Item::Clear:
          cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
          cairo_set_source_rgba(cr_, item.color.r, item.color.g, item.color.b, item.color.a);
          cairo_paint(cr_);
          cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
          break;
        case Item::Fill:
          rg::bench::roundedRectangle(cr_, b.x(), b.y(), b.width(), b.height(), item.radius);
          cairo_set_source_rgba(cr_, item.color.r, item.color.g, item.color.b, item.color.a);
          cairo_fill(cr_);
          break;
        case Item::Stroke: {
          const double w = item.width;
          rg::bench::roundedRectangle(cr_, b.x() + w / 2, b.y() + w / 2, b.width() - w,
                                      b.height() - w, std::max(0.0, item.radius - w / 2));
          cairo_set_source_rgba(cr_, item.color.r, item.color.g, item.color.b, item.color.a);
          cairo_set_line_width(cr_, w);
          cairo_stroke(cr_);
          break;
        }
        case Item::Picture:
          cairo_identity_matrix(cr_);
          item.picture->draw(cr_, item.x, item.y);
          cairo_scale(cr_, 2, 2);
          break;
        case Item::Text:
          texts_[item.text].draw(cr_);
          break;
        case Item::Group:
          cairo_push_group(cr_);
          break;
        case Item::EndGroup:
          cairo_pop_group_to_source(cr_);
          cairo_paint_with_alpha(cr_, item.alpha);
          clip = -2;  // the group's state, its clip among it, is gone
          break;
      }
    }
    cairo_reset_clip(cr_);
    cairo_surface_flush(target_);
  }
  cairo_surface_t* frame() const { return target_; }
  size_t seats() const { return seats_; }
  size_t items() const {
    return size_t(std::count_if(items_.begin(), items_.end(), [](auto& i) { return !i.dropped; }));
  }

 private:
  struct Item {
    enum Kind { Clear, Fill, Stroke, Picture, Text, Group, EndGroup } kind;
    explicit Item(Kind k) : kind(k) {}
    rg::Rect box;  // what it may paint, in the window's points
    rg::Color color;
    double radius = 0, width = 0, alpha = 1;
    const rg::bench::ScaledPicture* picture = nullptr;
    int x = 0, y = 0;  // the picture's device pixel
    size_t text = 0;
    int clip = -1;   // into clips_; -1 none
    int depth = 0;   // of groups
    size_t end = 0;  // a group's EndGroup
    bool dropped = false;
  };

  int clipOf(int outer, const rg::Rect& r) {
    rg::Rect c = outer >= 0 ? clips_[size_t(outer)].intersection(r) : r;
    clips_.push_back(c);
    return int(clips_.size() - 1);
  }

  void add(Item item, int clip) {
    item.clip = clip;
    item.depth = depth_;
    items_.push_back(item);
  }

  cairo_surface_t* surfaceOf(const std::shared_ptr<const rg::Bitmap>& bitmap) {
    auto& surface = surfaces_[bitmap.get()];
    if (!surface) {
      surface = cairo_image_surface_create_for_data(
          reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bitmap->pixels.data())),
          CAIRO_FORMAT_ARGB32, bitmap->width, bitmap->height, bitmap->width * 4);
      bitmaps_.push_back(bitmap);
    }
    return surface;
  }

  // The picture placed in `box` as the image view's mode places it; scaled once for each size and
  // sub-pixel place it takes.
  void addPicture(const rg::ImageView& view, const rg::Rect& box, int clip) {
    const auto& image =
        view.isHighlighted() && view.highlightedImage() ? view.highlightedImage() : view.image();
    if (!image || !image->bitmap()) return;
    const auto& bitmap = image->bitmap();
    const double scale = image->scale() > 0 ? image->scale() : 1;
    const double iw = bitmap->width / scale, ih = bitmap->height / scale;
    double sx = box.width() / iw, sy = box.height() / ih, x = box.x(), y = box.y();
    switch (view.contentMode()) {
      case rg::ContentMode::ScaleToFill:
        break;
      case rg::ContentMode::ScaleAspectFit:
        sx = sy = std::min(sx, sy);
        x += (box.width() - iw * sx) / 2;
        y += (box.height() - ih * sy) / 2;
        break;
      default:
        sx = sy = 1;
        x += (box.width() - iw) / 2;
        y += (box.height() - ih) / 2;
        break;
    }
    const double dsx = 2 * sx / scale, dsy = 2 * sy / scale;
    const rg::bench::DevicePlace px(2 * x), py(2 * y);
    auto& picture = scaled_[{bitmap.get(), dsx, dsy, px.phase * 16 + py.phase}];
    if (!picture)
      picture = std::make_unique<rg::bench::ScaledPicture>(
          surfaceOf(bitmap), bitmap->width, bitmap->height, dsx, dsy, px.phase, py.phase);
    Item item(Item::Picture);
    item.box = {x - 1, y - 1, iw * sx + 2, ih * sy + 2};
    item.picture = picture.get();
    item.x = px.whole;
    item.y = py.whole;
    add(item, clip);
  }

  void addText(const rg::Label& label, const rg::Rect& box, int clip) {
    rg::bench::PlainText::Style style;
    const rg::Font font = label.displayFont();
    style.size = font.pointSize;
    style.bold = font.bold;
    const rg::Color c = label.displayColor();
    style.r = c.r, style.g = c.g, style.b = c.b, style.a = c.a;
    style.align = label.textAlignment() == rg::TextAlignment::Center  ? PANGO_ALIGN_CENTER
                  : label.textAlignment() == rg::TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                      : PANGO_ALIGN_LEFT;
    style.lines = label.numberOfLines();
    const rg::LineBreakMode mode = label.lineBreakMode();
    style.ellipsize = mode != rg::LineBreakMode::Clip && mode != rg::LineBreakMode::WordWrap &&
                      mode != rg::LineBreakMode::CharWrap;
    texts_.emplace_back(context_, label.text(), style, box.x(), box.y(), box.width(), box.height());
    Item item(Item::Text);
    // A line may run above and below a short box; its clip keeps it to its own lines.
    item.box = box.insetBy(0, -style.size);
    item.text = texts_.size() - 1;
    add(item, clip);
  }

  void collect(const rg::View& view, const rg::View& window, int clip) {
    if (view.isHidden() || view.alpha() < 0.01) return;
    const rg::Rect box = view.convertRectToView(view.bounds(), &window);
    const bool group = view.alpha() < 0.999;
    size_t groupAt = 0;
    int own = clip;
    if (group) {
      // The group no larger than what the view may paint: its pixels and a little margin.
      own = clipOf(clip, box.insetBy(-2, -2));
      Item begin(Item::Group);
      begin.box = clips_[size_t(own)];
      add(begin, own);
      groupAt = items_.size() - 1;
      ++depth_;
    }
    const rg::Layer& layer = view.layer();
    const rg::Color bg = view.backgroundColor();
    if (bg.a > 0) {
      Item fill(Item::Fill);
      fill.box = box;
      fill.color = bg;
      fill.radius = layer.cornerRadius;
      add(fill, own);
    }
    if (auto* label = dynamic_cast<const rg::Label*>(&view); label && !label->text().empty())
      addText(*label, box, own);
    else if (auto* image = dynamic_cast<const rg::ImageView*>(&view))
      addPicture(*image, box, own);
    const int inner = view.clipsToBounds() ? clipOf(own, box) : own;
    for (const auto& child : view.subviews()) collect(*child, window, inner);
    if (layer.borderWidth > 0 && layer.borderColor.a > 0) {
      Item stroke(Item::Stroke);
      stroke.box = box;
      stroke.color = layer.borderColor;
      stroke.width = layer.borderWidth;
      stroke.radius = layer.cornerRadius;
      add(stroke, own);
    }
    if (group) {
      --depth_;
      Item end(Item::EndGroup);
      end.box = items_[groupAt].box;
      end.alpha = view.alpha();
      add(end, clip);
      items_[groupAt].end = items_.size() - 1;
    }
  }

  // Nothing is drawn that a later opaque square fill outside any group paints over: the screens
  // under the top one, the backgrounds under a full-size view.
  void dropHidden() {
    auto shown = [this](const Item& item) {
      return item.clip >= 0 ? item.box.intersection(clips_[size_t(item.clip)]) : item.box;
    };
    auto within = [](const rg::Rect& inner, const rg::Rect& outer) {
      return inner.isEmpty() || (outer.minX() <= inner.minX() && outer.minY() <= inner.minY() &&
                                 outer.maxX() >= inner.maxX() && outer.maxY() >= inner.maxY());
    };
    for (size_t i = items_.size(); i-- > 0;) {
      const Item& cover = items_[i];
      if (cover.dropped || cover.kind != Item::Fill || cover.depth > 0 || cover.color.a < 1 ||
          cover.radius > 0)
        continue;
      const rg::Rect area = shown(cover);
      for (size_t j = 0; j < i; ++j) {
        Item& under = items_[j];
        if (under.dropped || under.kind == Item::EndGroup || !within(shown(under), area)) continue;
        under.dropped = true;
        if (under.kind == Item::Group)
          for (size_t k = j + 1; k <= under.end; ++k) items_[k].dropped = true;
      }
    }
  }

  cairo_surface_t* target_ = nullptr;
  cairo_t* cr_ = nullptr;
  PangoContext* context_ = nullptr;
  std::vector<Item> items_;
  std::vector<rg::Rect> clips_;
  std::vector<rg::bench::PlainText> texts_;
  std::map<const rg::Bitmap*, cairo_surface_t*> surfaces_;
  std::vector<std::shared_ptr<const rg::Bitmap>> bitmaps_;  // the pixels the surfaces read
  std::map<std::tuple<const rg::Bitmap*, double, double, int>,
           std::unique_ptr<rg::bench::ScaledPicture>>
      scaled_;
  int depth_ = 0;
  size_t seats_ = 0;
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
    ScreenFloor floor(screen, canvas.pixelWidth(), canvas.pixelHeight());
    if (framesOnly) {
      const std::string which = argc > 3 ? argv[3] : "";
      for (int i = 0; i < pairs; ++i) {
        if (which != "floor") rg::render::drawWindow(canvas, *window);
        if (which == "floor" || which == "both") floor.draw();
      }
      return 0;
    }
    auto frame = rg::bench::runPaired(
        pairs, [&] { rg::render::drawWindow(canvas, *window); }, [&] { floor.draw(); });
    rg::bench::printPaired("seat screen, 1,200 seats, one frame",
                           "cairo and pango drawing the same frame, pictures scaled once", frame,
                           1.5);
    cairo_surface_t* drawn = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(canvas.pixels())),
        CAIRO_FORMAT_ARGB32, canvas.pixelWidth(), canvas.pixelHeight(), canvas.strideBytes());
    std::printf("  %zu seats; the floor paints %zu fills, texts and pictures\n", floor.seats(),
                floor.items());
    rg::bench::printDifference("the frame against the floor's",
                               rg::bench::compareFrames(drawn, floor.frame()));
    cairo_surface_destroy(drawn);
    if (const char* png = std::getenv("SEATMAP_PNG")) {
      const std::string both = png;
      const size_t comma = both.find(',');
      canvas.writePng(both.substr(0, comma));
      if (comma != std::string::npos)
        cairo_surface_write_to_png(floor.frame(), both.substr(comma + 1).c_str());
    }
    const double tap = tapMedianMs(screen);
    std::printf("one tap (rule check and restyle), median of 201: %.3f ms (target < 1 ms) %s\n",
                tap, tap >= 0 && tap < 1 ? "OK" : "MISSED");
  }

  {
    auto ms = rebuilds({kRebuildSmall, kRebuildMiddle, kRebuildLarge, kRebuildHuge}, 3, 7, folder);
    auto perSeat = [&ms](const Hall& hall) {
      return medianOf(ms[hall.id]) * 1000 / double(hall.seats());
    };
    const double large = medianOf(ms[kRebuildLarge.id]);
    std::printf("seat chart rebuild, 10,000 seats (median of 21): %.2f ms (target <= 15 ms) %s\n",
                large, large <= 15 ? "OK" : "MISSED");
    // Linear: the cost a seat may not grow by more than 1.3x with four times the seats. Judged
    // both past the processor's last-level cache (5,000 seats, some 14 MB of buttons, against
    // 19,600) and across it (2,500 seats, whose buttons fit it, against 10,000).
    auto linear = [&](const Hall& from, const Hall& to) {
      const double growth = perSeat(to) / perSeat(from);
      std::printf(
          "seat chart rebuild linear, %zu against %zu seats: %.2f us a seat against %.2f us, "
          "%.2fx (target <= 1.30x) %s\n",
          to.seats(), from.seats(), perSeat(to), perSeat(from), growth,
          growth <= 1.3 ? "OK" : "MISSED");
    };
    linear(kRebuildMiddle, kRebuildHuge);
    linear(kRebuildSmall, kRebuildLarge);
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
