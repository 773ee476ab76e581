// A small demonstration flow driven only through the test driver: a navigation controller with
// a table screen and a form screen, an alert, an animation with a completion, a timer, a modal
// screen and a zooming picture.
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/testing/TestScreens.h"

namespace rg {
namespace {

using Lines = std::vector<std::string>;

// Modal screen shown after submitting: a close button that dismisses it, and a scroll view whose
// one subview is the zoom target, limited to scales 1 to 3.
class DoneScreen : public test::LoggingScreen, public ScrollViewDelegate {
 public:
  using LoggingScreen::LoggingScreen;
  void viewDidLoad() override {
    LoggingScreen::viewDidLoad();
    auto close = std::make_shared<Button>(Rect{20, 40, 80, 44});
    close->setTitle("关闭");
    close->addTarget(
        this, [this](auto&) { dismissViewControllerAnimated(true); }, ControlEventTouchUpInside);
    view()->addSubview(close);
    zoomer = std::make_shared<ScrollView>(Rect{0, 100, 320, 300});
    zoomer->setMinimumZoomScale(1);
    zoomer->setMaximumZoomScale(3);
    picture = View::make(Rect{0, 0, 320, 300});
    zoomer->addSubview(picture);
    // The screen is its own scroll delegate, so it must already be owned by a shared pointer when
    // its view loads.
    zoomer->setDelegate(std::dynamic_pointer_cast<ScrollViewDelegate>(shared_from_this()));
    view()->addSubview(zoomer);
  }
  // Returning the picture makes pinches scale it; the test checks that the scale clamps to 1 and
  // 3.
  ViewPtr viewForZoomingInScrollView(ScrollView&) override { return picture; }
  std::shared_ptr<ScrollView> zoomer;
  ViewPtr picture;
};

// Form pushed for a chosen city: a phone field, a submit button that opens a confirm alert, two
// buttons that only log, covering views that decide which of them can be tapped, and a banner
// shown after submitting.
class FormScreen : public test::LoggingScreen {
 public:
  using LoggingScreen::LoggingScreen;
  void viewDidLoad() override {
    LoggingScreen::viewDidLoad();
    setEdgesForExtendedLayout(RectEdgeNone);
    phone = std::make_shared<TextField>(Rect{20, 20, 280, 30});
    phone->setPlaceholder("手机号");
    view()->addSubview(phone);
    auto submit = std::make_shared<Button>(Rect{20, 70, 280, 44});
    submit->setTitle("提交");
    submit->addTarget(
        this, [this](auto&) { confirm(); }, ControlEventTouchUpInside);
    view()->addSubview(submit);
    // "删除" sits under a hidden tip, "清空" under an opaque panel.
    auto remove = std::make_shared<Button>(Rect{20, 130, 130, 44});
    remove->setTitle("删除");
    remove->addTarget(
        this, [this](auto&) { note("remove"); }, ControlEventTouchUpInside);
    view()->addSubview(remove);
    // The tip covers the remove button (x 0–160, y 120–184 around x 20–150, y 130–174) but is
    // hidden, so taps pass through it.
    auto tip = View::make(Rect{0, 120, 160, 64});
    tip->setBackgroundColor(Color::white());
    tip->setHidden(true);
    view()->addSubview(tip);
    auto clear = std::make_shared<Button>(Rect{170, 130, 130, 44});
    clear->setTitle("清空");
    clear->addTarget(
        this, [this](auto&) { note("clear"); }, ControlEventTouchUpInside);
    view()->addSubview(clear);
    // Added after the clear button, the panel lies above it and covers it (x 160–320 around x
    // 170–300), so taps there land on the panel.
    auto panel = View::make(Rect{160, 120, 160, 64});
    panel->setBackgroundColor(Color::white());
    view()->addSubview(panel);
    banner = std::make_shared<Label>(Rect{0, 200, 320, 40});
    banner->setText("已提交");
    // Starts fully transparent; the submit handler animates it to 1.
    banner->setAlpha(0);
    view()->addSubview(banner);
  }
  void confirm() {
    // Ends editing first, so the field gives up focus before the alert appears.
    view()->endEditing(true);
    // The handler and the callbacks below hold only a weak reference and do not keep the form
    // alive; the test later expects Form.release once the form is popped.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto alert = Alert::make("确认提交？", phone->text(), "取消", {"提交"});
    // Index 1 is the first button after cancel, the submit button the test answers.
    alert->setHandler(1, [weak] {
      auto self = std::static_pointer_cast<FormScreen>(weak.lock());
      if (!self) return;
      self->note("submitted");
      // Completes after 0.3 s; the 0.2 s timer scheduled just after fires first, which is why the
      // journal lists timer before bannerShown, and the Done screen loads only after that.
      View::animate(
          0.3, [&] { self->banner->setAlpha(1); },
          [weak](bool) {
            auto me = std::static_pointer_cast<FormScreen>(weak.lock());
            if (!me) return;
            me->note("bannerShown");
            me->presentViewController(std::make_shared<DoneScreen>("Done", me->journalRef()), true);
          });
      RunLoop::main().scheduleTimer(0.2, false, [weak](Timer&) {
        if (auto me = std::static_pointer_cast<FormScreen>(weak.lock())) me->note("timer");
      });
    });
    alert->show();
  }
  test::Journal journalRef() const { return journal; }
  test::Journal journal;
  std::shared_ptr<TextField> phone;
  std::shared_ptr<Label> banner;
};

// Root screen: a 30-row table of city names that is its own data source and delegate, counting the
// cells its factory makes so the test can check reuse.
class CityScreen : public test::LoggingScreen,
                   public TableViewDataSource,
                   public TableViewDelegate {
 public:
  using LoggingScreen::LoggingScreen;
  std::vector<std::string> cities;
  int cellsMade = 0;
  void viewDidLoad() override {
    LoggingScreen::viewDidLoad();
    setEdgesForExtendedLayout(RectEdgeNone);
    for (int i = 0; i < 30; ++i) cities.push_back("城市" + std::to_string(i));
    table = std::make_shared<TableView>(view()->bounds());
    table->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // Runs only when no cell can be reused, so cellsMade counts fresh cells.
    table->registerCell("cell_city", [this](const std::string& id) {
      ++cellsMade;
      return std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    });
    table->setDataSource(std::dynamic_pointer_cast<TableViewDataSource>(shared_from_this()));
    table->setTableDelegate(std::dynamic_pointer_cast<TableViewDelegate>(shared_from_this()));
    view()->addSubview(table);
  }
  int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(cities.size()); }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    auto cell = t.dequeueReusableCellWithIdentifier("cell_city");
    cell->textLabel()->setText(cities[ip.row]);
    return cell;
  }
  void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
    // The form writes into the root's journal, so take() sees both screens' lifecycle lines in
    // order.
    auto form = std::make_shared<FormScreen>("Form", journal);
    form->journal = journal;
    form->setTitle(cities[ip.row]);
    navigationController()->pushViewController(form, true);
  }
  test::Journal journal;
  std::shared_ptr<TableView> table;
};

// Every screen logs into one shared journal, and the driver starts with the city screen inside a
// navigation controller.
class DemoFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cities = std::make_shared<CityScreen>("Cities", journal);
    cities->journal = journal;
    nav = driver.startInNavigation(cities);
  }
  // Returns the lines logged so far and empties the journal, so each check sees only what happened
  // since the last one.
  Lines take() {
    Lines out = *journal;
    journal->clear();
    return out;
  }
  testing::UIDriver driver;
  test::Journal journal = test::newJournal();
  std::shared_ptr<CityScreen> cities;
  std::shared_ptr<NavigationController> nav;
};

TEST_F(DemoFlowTest, TheWholeFlow) {
  EXPECT_EQ(take(), (Lines{"Cities.load", "Cities.willAppear", "Cities.didAppear"}));

  // The table shows the visible rows only and reuses cells while scrolling.
  int madeAtStart = cities->cellsMade;
  // Fewer than 15 cells shows that only the visible rows got cells, not all 30.
  EXPECT_LT(madeAtStart, 15);
  driver.scroll(cities->table, {0, -600});
  driver.advance(0.3);
  // Scrolling 600 points makes at most two more cells: rows leaving the top are reused for rows
  // entering the bottom.
  EXPECT_LE(cities->cellsMade, madeAtStart + 2);
  cities->cities[20] = "杭州";
  cities->table->reloadData();
  EXPECT_TRUE(driver.findByText("杭州"));
  EXPECT_LE(cities->cellsMade, madeAtStart + 2);

  // Selecting a row pushes the form.
  ASSERT_TRUE(driver.tapText("杭州"));
  // The push is still animating: didAppear and didDisappear wait for the transition, which 0.35 s
  // of driven time covers.
  EXPECT_EQ(take(), (Lines{"Form.load", "Cities.willDisappear", "Form.willAppear"}));
  driver.advance(0.35);
  EXPECT_EQ(take(), (Lines{"Cities.didDisappear", "Form.didAppear"}));
  auto form = std::dynamic_pointer_cast<FormScreen>(nav->topViewController());
  ASSERT_NE(form, nullptr);

  // A control under a hidden view takes the tap; one under an opaque view does not.
  EXPECT_TRUE(driver.tapText("删除"));
  // The clear button's title does not take the tap because the opaque panel above it is hit, so
  // only Form.remove is logged.
  EXPECT_FALSE(driver.tapText("清空"));
  EXPECT_EQ(take(), (Lines{"Form.remove"}));

  // Typing, then the alert; the answer animates the banner, fires a timer, then presents.
  ASSERT_TRUE(driver.typeInto(form->phone, "13800138000"));
  ASSERT_TRUE(driver.tapText("提交"));
  ASSERT_EQ(driver.visibleAlerts().size(), 1u);
  EXPECT_EQ(driver.visibleAlerts()[0].message, "13800138000");
  ASSERT_TRUE(driver.answerAlert("提交"));
  // The alpha holds its target at once while the visible transition is still running.
  EXPECT_EQ(form->banner->alpha(), 1);  // the model value at once
  // Waits up to 1 s of driven time: timer at 0.2 s, banner at 0.3 s, then the modal presentation.
  EXPECT_TRUE(driver.runUntil([&] { return driver.visibleScreen()->title() == "Done"; }, 1.0));
  EXPECT_EQ(take(), (Lines{"Form.submitted", "Form.timer", "Form.bannerShown", "Done.load",
                           "Form.willDisappear", "Done.willAppear"}));
  driver.advance(0.4);
  EXPECT_EQ(take(), (Lines{"Done.didAppear", "Form.didDisappear"}));

  // The modal screen's picture zooms within its bounds.
  auto done = std::dynamic_pointer_cast<DoneScreen>(driver.visibleScreen());
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->presentingViewController(), nav);  // the container presents, as on the phone
  driver.zoom(done->zoomer, 5);
  // Asking for 5 clamps to the maximum of 3; 0.5 below clamps to the minimum of 1.
  EXPECT_EQ(done->zoomer->zoomScale(), 3);
  driver.zoom(done->zoomer, 0.5);
  EXPECT_EQ(done->zoomer->zoomScale(), 1);

  // Closing the modal, then going back.
  done.reset();
  ASSERT_TRUE(driver.tapText("关闭"));
  driver.advance(0.4);
  EXPECT_EQ(take(), (Lines{"Done.willDisappear", "Form.willAppear", "Done.didDisappear",
                           "Form.didAppear", "Done.release"}));
  form.reset();
  ASSERT_TRUE(driver.tapText("返回"));
  driver.advance(0.35);
  EXPECT_EQ(take(), (Lines{"Form.willDisappear", "Cities.willAppear", "Form.didDisappear",
                           "Cities.didAppear", "Form.release"}));
}

}  // namespace
}  // namespace rg
