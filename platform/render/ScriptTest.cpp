#include "platform/render/Script.h"

#include "platform/render/testing/RenderTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Bitmap.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/DrawerController.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/kits/standins/MessageComposeViewController.h"
#include "platform/net/HttpClient.h"
#include "platform/render/Canvas.h"
#include "platform/render/Demo.h"
#include "platform/render/WindowHost.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace rg::render {
namespace {

namespace fs = std::filesystem;

TEST(ScriptParse, ReadsEveryStepAndNamesTheLineOfAMistake) {
  auto steps = parseScript(
      "# walk\n\ntap 选座购票\ntap @demo.buy\ntap #103\ntap 10,20.5\ntype 138 0013\nkey "
      "return\nwait 0.5\n"
      "waitfor 已点击 3\nwaitfor 已点击\nexpect 演示\nexpectnot 错误\nsnapshot home\nquit\n"
      "settle\nsettle 2.5\n");
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 15u);
  using K = ScriptStep::Kind;
  EXPECT_EQ((*steps)[0].kind, K::Tap);
  EXPECT_EQ((*steps)[0].argument, "选座购票");
  EXPECT_EQ((*steps)[0].line, 3);
  EXPECT_EQ((*steps)[3].kind, K::TapPoint);
  EXPECT_DOUBLE_EQ((*steps)[3].point.y, 20.5);
  EXPECT_EQ((*steps)[4].argument, "138 0013");
  EXPECT_DOUBLE_EQ((*steps)[6].seconds, 0.5);
  EXPECT_EQ((*steps)[7].argument, "已点击");
  EXPECT_DOUBLE_EQ((*steps)[7].seconds, 3);
  EXPECT_DOUBLE_EQ((*steps)[8].seconds, 10);
  EXPECT_EQ((*steps)[12].kind, K::Quit);
  EXPECT_EQ((*steps)[13].kind, K::Settle);
  EXPECT_DOUBLE_EQ((*steps)[13].seconds, 5);
  EXPECT_DOUBLE_EQ((*steps)[14].seconds, 2.5);

  struct Bad {
    const char* text;
    const char* fragment;
  };
  for (Bad bad :
       {Bad{"tap\n", "line 1"}, Bad{"wait 1\nwait soon\n", "line 2"}, Bad{"wait -1\n", "line 1"},
        Bad{"settle soon\n", "settle needs"}, Bad{"key f5\n", "unknown key"},
        Bad{"snapshot ../x\n", "plain file name"}, Bad{"snapshot a/b\n", "plain file name"},
        Bad{"jump 3\n", "unknown step"}, Bad{"keyboard up\n", "previous, next or done"},
        Bad{"date 20/12/2026\n", "YYYY-MM-DD"}, Bad{"scan\n", "picture file"},
        Bad{"message later\n", "send, cancel or fail"}, Bad{"keep code\n", "keep needs a name"},
        Bad{"keep a-b @x\n", "keep needs a name"}, Bad{"swipe\n", "up, down, left or right"},
        Bad{"scroll sideways\n", "up, down, left or right"},
        Bad{"scroll down to 确认\n", "until TEXT"}, Bad{"scroll down until\n", "until TEXT"},
        Bad{"pick\n", "pick needs a text"}}) {
    Error error;
    EXPECT_FALSE(parseScript(bad.text, &error)) << bad.text;
    EXPECT_NE(error.description.find(bad.fragment), std::string::npos) << error.description;
  }
}

TEST(ScriptParse, SwipeAndScrollTakeAWayAndATargetOrAText) {
  auto steps =
      parseScript("swipe up\nswipe left @tabs\nscroll down\nscroll right until 票房排行\n");
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 4u);
  using K = ScriptStep::Kind;
  using D = ScriptStep::Direction;
  EXPECT_EQ((*steps)[0].kind, K::Swipe);
  EXPECT_EQ((*steps)[0].direction, D::Up);
  EXPECT_EQ((*steps)[0].argument, "");
  EXPECT_EQ((*steps)[1].direction, D::Left);
  EXPECT_EQ((*steps)[1].argument, "@tabs");
  EXPECT_EQ((*steps)[2].kind, K::Scroll);
  EXPECT_EQ((*steps)[2].direction, D::Down);
  EXPECT_EQ((*steps)[3].direction, D::Right);
  EXPECT_EQ((*steps)[3].argument, "票房排行");
}

class ScriptRun : public testing::ManualClockWindowTest {
 protected:
  void SetUp() override {
    ManualClockWindowTest::SetUp();
    window_ = demo::showDemo();
    host_ = std::make_unique<WindowHost>(window_);
    env_.window = window_;
    env_.tap = [this](Point p) { return host_->tap(p); };
    env_.swipe = [this](Point from, Point to, double seconds) {
      host_->touchBegan(from.x, from.y);
      for (int i = 1; i <= 6; ++i) {
        env_.wait(seconds / 6);
        host_->touchMoved(from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6);
      }
      host_->touchEnded(to.x, to.y);
    };
    env_.wait = [this](double s) {
      clock_->advance(s);
      RunLoop::main().drain();
    };
    env_.waitUntil = [this](const std::function<bool()>& condition, double s) {
      for (double t = 0; t < s; t += 0.1) {
        if (condition()) return true;
        env_.wait(0.1);
      }
      return condition();
    };
    dir_ = fs::temp_directory_path() / ("rg_script_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    env_.snapshotDir = dir_.string();
  }
  void TearDown() override {
    window_->endEditing(true);
    RunLoop::main().drain();
    host_.reset();
    fs::remove_all(dir_);
    ManualClockWindowTest::TearDown();
  }
  std::optional<Error> run(const std::string& text) {
    auto steps = parseScript(text);
    EXPECT_TRUE(steps);
    return steps ? runScript(*steps, env_) : std::nullopt;
  }

  std::unique_ptr<WindowHost> host_;
  ScriptEnvironment env_;
  fs::path dir_;
};

TEST_F(ScriptRun, TapsTypesExpectsAndSnapshots) {
  auto error = run(
      "tap 请输入手机号\ntype 13800\nkey backspace\nkey escape\ntap @demo.buy\nwaitfor 已点击 1\n"
      "expect 已点击：选座购票（1380）\nexpectnot 请点按上面的按钮\nsnapshot clicked\n");
  ASSERT_FALSE(error) << error->description;
  ASSERT_TRUE(fs::exists(dir_ / "clicked.png"));
  EXPECT_GT(fs::file_size(dir_ / "clicked.png"), 10000u);
}

// A snapshot is taken once the pictures being fetched have arrived, and not later than that.
TEST_F(ScriptRun, SnapshotWaitsWhileBusy) {
  auto start = clock_->now();
  double busyFor = 3;
  env_.busy = [&] { return clock_->now() - start < busyFor; };
  ASSERT_FALSE(run("snapshot settled\n"));
  EXPECT_TRUE(fs::exists(dir_ / "settled.png"));
  EXPECT_GE(clock_->now() - start, busyFor);
  EXPECT_LT(clock_->now() - start, busyFor + 0.5);
}

// A snapshot waits for every motion under way that has an end, in sight or not, as the gallery's
// pictures do; a spinner's endless turn it shows as it is.
TEST_F(ScriptRun, SnapshotWaitsForEveryMotionWithAnEnd) {
  View& screen = *window_->viewWithTag(demo::kTitleLabel)->superview();
  auto fading = window_->viewWithTag(demo::kStatusLabel);
  std::shared_ptr<View> over;
  struct Case {
    const char* name;
    std::function<void()> start;
    double waits;
  };
  const Case cases[] = {
      {"a label fading in sight", [&] { View::animate(1, [&] { fading->setAlpha(0.5); }); }, 1},
      {"a label fading under an opaque screen",
       [&] {
         over = std::make_shared<View>(window_->bounds());
         over->setBackgroundColor(rg::Color::white());
         window_->addOverlay(over);
         View::animate(1.5, [&] { fading->setAlpha(1); });
       },
       1.5},
      {"a spinner turning in sight",
       [&] {
         over->removeFromSuperview();
         auto spinner = std::make_shared<ActivityIndicator>();
         spinner->setCenter({160, 300});
         screen.addSubview(spinner);
         spinner->startAnimating();
       },
       0},
  };
  for (const Case& c : cases) {
    c.start();
    const double start = clock_->now();
    auto error = run("snapshot moving\n");
    EXPECT_FALSE(error) << c.name << ": " << error->description;
    EXPECT_NEAR(clock_->now() - start, c.waits, 0.15) << c.name;
    EXPECT_TRUE(fs::exists(dir_ / "moving.png")) << c.name;
    fs::remove(dir_ / "moving.png");
  }
}

// A tap waits for what lies over its target (a loading overlay) to go, as a person would.
TEST_F(ScriptRun, TapWaitsForAnOverlayToGo) {
  auto overlay = std::make_shared<View>(window_->bounds());
  overlay->setUserInteractionEnabled(true);
  window_->addSubview(overlay);
  const double start = clock_->now();
  RunLoop::main().postAfter(1, [overlay] { overlay->removeFromSuperview(); });
  auto error = run("tap @demo.buy\nwaitfor 已点击 1\n");
  ASSERT_FALSE(error) << error->description;
  EXPECT_GE(clock_->now() - start, 1);
  EXPECT_LT(clock_->now() - start, 3);
}

// `settle` runs until the window is at rest and no longer: a toast's display and fade, an
// animation, a request under way; bounded when rest never comes, and the run goes on.
TEST_F(ScriptRun, SettleRunsUntilTheWindowIsAtRest) {
  auto elapsedBy = [&](const std::string& script) {
    const double start = clock_->now();
    auto error = run(script);
    EXPECT_FALSE(error) << error->description;
    return clock_->now() - start;
  };
  ProgressOverlay::showToast(window_, "提示", "");
  const double toast = ProgressOverlay::kToastDuration + ProgressOverlay::kFadeDuration;
  EXPECT_NEAR(elapsedBy("settle\n"), toast, 0.15);
  EXPECT_NEAR(elapsedBy("settle\n"), 0, 1e-9);  // already at rest

  auto moving = window_->viewWithTag(demo::kStatusLabel);
  View::animate(1, [&] { moving->setAlpha(0.5); });
  EXPECT_NEAR(elapsedBy("settle\n"), 1, 0.15);

  Application::shared().setNetworkActivityIndicatorVisible(true);
  EXPECT_NEAR(elapsedBy("settle 2\nexpect 演示\n"), 2, 0.15);
  Application::shared().setNetworkActivityIndicatorVisible(false);

  // The process's hook decides when it waits for more than the window shows.
  const double hooked = clock_->now();
  env_.atRest = [&] { return clock_->now() - hooked >= 1; };
  EXPECT_NEAR(elapsedBy("settle\n"), 1, 0.15);
}

TEST_F(ScriptRun, AFailedStepStopsTheRunAndNamesItsLine) {
  auto error = run("expect 演示\nexpect 不存在的文字\nsnapshot never\n");
  ASSERT_TRUE(error);
  EXPECT_NE(error->description.find("line 2"), std::string::npos) << error->description;
  EXPECT_FALSE(fs::exists(dir_ / "never.png"));

  error = run("tap 没有这个按钮\n");
  ASSERT_TRUE(error);
  EXPECT_NE(error->description.find("没有这个按钮"), std::string::npos);
  error = run("type 123\n");  // nothing is editing
  ASSERT_TRUE(error);
  error = run("waitfor 永远不会出现 0.5\n");
  ASSERT_TRUE(error);
  EXPECT_NE(error->description.find("did not show"), std::string::npos);
}

// A text shown on one screen (a pickup code) is kept and looked for later; a name never kept
// stops the run.
TEST_F(ScriptRun, KeepsAShownTextForLaterSteps) {
  auto error = run(
      "tap 请输入手机号\ntype 139\nkey escape\ntap @demo.buy\nwaitfor 已点击 1\n"
      "keep status #" +
      std::to_string(demo::kStatusLabel) + "\nexpect $status\nkeep phone 139\nexpect （$phone）\n");
  ASSERT_FALSE(error) << error->description;
  auto status = std::dynamic_pointer_cast<Label>(window_->viewWithTag(demo::kStatusLabel));
  status->setText("另一段文字");
  error = run("keep before 另一段文字\nexpect $before\n");
  ASSERT_FALSE(error) << error->description;
  error = run("expect 已点击：选座购票（139）\n");
  ASSERT_TRUE(error);  // the text changed: expectations read the window, not what was kept
  error = run("expect $never\n");
  ASSERT_TRUE(error);
  EXPECT_NE(error->description.find("nothing was kept as $never"), std::string::npos);
  error = run("keep gone 不存在的文字\n");
  ASSERT_TRUE(error);
}

// Rows that a table makes only when laid out are found by waitfor once their data arrived.
TEST_F(ScriptRun, WaitForLaysTheWindowOutBeforeLooking) {
  struct Rows : View {
    bool arrived = false;
    void layoutSubviews() override {
      View::layoutSubviews();
      if (!arrived || !subviews().empty()) return;
      auto row = std::make_shared<Label>(Rect{0, 0, 200, 30});
      row->setText("会员卡充值");
      addSubview(row);
    }
  };
  auto rows = std::make_shared<Rows>();
  rows->setFrame({0, 300, 320, 100});
  window_->rootViewController()->view()->addSubview(rows);
  window_->layoutIfNeeded();
  RunLoop::main().postAfter(0.5, [rows] {
    rows->arrived = true;
    rows->setNeedsLayout();
  });
  auto error = run("waitfor 会员卡充值 2\n");
  EXPECT_FALSE(error) << error->description;
}

TEST_F(ScriptRun, HiddenTextIsNotFoundAndQuitEndsTheRun) {
  auto status = std::dynamic_pointer_cast<Label>(window_->viewWithTag(demo::kStatusLabel));
  status->setHidden(true);
  EXPECT_TRUE(run("expectnot 请点按上面的按钮\n") == std::nullopt);
  EXPECT_FALSE(findVisibleText(*window_, "请点按上面的按钮"));
  EXPECT_TRUE(run("quit\nexpect 不存在的文字\n") == std::nullopt);
}

// A list over the demo: forty rows, of which the first few show; and a strip of tabs beneath it
// that goes on to the right.
class ScriptScroll : public ScriptRun {
 protected:
  void SetUp() override {
    ScriptRun::SetUp();
    list = std::make_shared<ScrollView>(Rect{0, 100, 320, 200});
    list->setBackgroundColor(rg::Color::white());
    list->setContentSize({320, 40 * 40});
    for (int i = 0; i < 40; ++i) {
      auto row = std::make_shared<Label>(Rect{10, 40.0 * i, 300, 40});
      row->setText("第" + std::to_string(i) + "行");
      list->addSubview(row);
    }
    tabs = std::make_shared<ScrollView>(Rect{0, 450, 320, 40});
    tabs->setBackgroundColor(rg::Color::white());
    tabs->setContentSize({800, 40});
    const char* titles[] = {"院线介绍", "影院列表", "院线资讯", "电子刊物", "票房排行"};
    for (int i = 0; i < 5; ++i) {
      auto tab = std::make_shared<Label>(Rect{160.0 * i, 0, 160, 40});
      tab->setText(titles[i]);
      tabs->addSubview(tab);
    }
    root()->addSubview(list);
    root()->addSubview(tabs);
  }
  View* root() { return window_->rootViewController()->view().get(); }
  std::shared_ptr<ScrollView> list, tabs;
};

// What lies below the fold is not on screen until it is scrolled there, and what the keyboard or
// a view drawn over hides is not either; the old reading (hidden and alpha only) held for all.
TEST_F(ScriptScroll, ExpectHoldsOnlyForWhatIsInSight) {
  struct Case {
    const char* script;
    bool holds;
  } cases[] = {
      {"expect 第0行\n", true},        {"expect 第4行\n", true},
      {"expect 第10行\n", false},    // below the list's edge
      {"expectnot 第30行\n", true},  // far below it
      {"expect 票房排行\n", false},  // off to the right of the tabs
      {"waitfor 第12行 0.5\n", false},
  };
  for (const Case& c : cases) {
    auto error = run(c.script);
    EXPECT_EQ(!error, c.holds) << c.script << (error ? error->description : "");
  }
  // Under an opaque view laid over it.
  auto cover = std::make_shared<View>(Rect{0, 100, 320, 60});
  cover->setBackgroundColor(rg::Color::black());
  root()->addSubview(cover);
  EXPECT_TRUE(run("expect 第0行\n"));
  cover->removeFromSuperview();
  // Under the keyboard: the text field's keyboard covers the lower part of the window.
  auto low = std::make_shared<Label>(Rect{10, 500, 300, 30});
  low->setText("键盘下的文字");
  root()->addSubview(low);
  EXPECT_FALSE(run("expect 键盘下的文字\n"));
  ASSERT_FALSE(run("tap 请输入手机号\n"));
  EXPECT_TRUE(run("expect 键盘下的文字\n"));
  EXPECT_TRUE(run("tap 键盘下的文字\n"));
}

TEST_F(ScriptScroll, ScrollBringsATextIntoSightAndSwipeMovesTheList) {
  auto error = run("scroll down until 第25行\nexpect 第25行\nexpectnot 第0行\n");
  ASSERT_FALSE(error) << error->description;
  const double far = list->contentOffset().y;
  EXPECT_GT(far, 25 * 40 - 200);
  EXPECT_FALSE(run("scroll up\n"));
  EXPECT_LT(list->contentOffset().y, far);
  const double up = list->contentOffset().y;
  EXPECT_FALSE(run("swipe up 第20行\n"));  // the finger goes up: the list moves on down
  EXPECT_GT(list->contentOffset().y, up);

  // Sideways: only the tabs move that way.
  error = run("scroll right until 票房排行\nexpect 票房排行\n");
  ASSERT_FALSE(error) << error->description;
  EXPECT_GT(tabs->contentOffset().x, 0);
  EXPECT_FALSE(run("scroll left until 院线介绍\nexpect 院线介绍\n"));

  // The end of the list: the text never comes, and the step says why.
  error = run("scroll down until 没有这一行\n");
  ASSERT_TRUE(error);
  EXPECT_NE(error->description.find("nothing scrolls further down"), std::string::npos)
      << error->description;
  EXPECT_EQ(list->contentOffset().y, list->maximumContentOffset().y);
  error = run("scroll down\n");
  ASSERT_TRUE(error);
  EXPECT_NE(error->description.find("nothing in sight scrolls down"), std::string::npos);
}

// A list whose rows but 深圳 can be deleted, over the demo.
struct Cities : TableViewDataSource {
  std::vector<std::string> rows{"北京", "上海", "深圳"};
  int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(rows.size()); }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& ip) override {
    auto cell = std::make_shared<TableViewCell>();
    cell->textLabel()->setText(rows[static_cast<size_t>(ip.row)]);
    return cell;
  }
  bool canEditRowAtIndexPath(TableView&, const IndexPath& ip) override {
    return rows[static_cast<size_t>(ip.row)] != "深圳";
  }
  void commitEditingStyle(TableView& t, TableViewCellEditingStyle, const IndexPath& ip) override {
    rows.erase(rows.begin() + ip.row);
    t.deleteRowsAtIndexPaths({ip});
  }
  bool commitsEditingStyle(TableView&) override { return true; }
};

// The script's swipe and tap reach a list row's delete control as a mouse does, through the
// window shell: a swipe to the left shows it on a row that can be deleted, a tap on it deletes.
TEST_F(ScriptRun, ASwipeAndATapDeleteAListRow) {
  auto cities = std::make_shared<Cities>();
  auto table = std::make_shared<TableView>(Rect{0, 100, 320, 200});
  table->setDataSource(cities);
  window_->rootViewController()->view()->addSubview(table);
  auto error = run("swipe left 上海\nexpect 删除\ntap 删除\nexpectnot 上海\nexpect 北京\n");
  ASSERT_FALSE(error) << error->description;
  EXPECT_EQ(cities->rows, (std::vector<std::string>{"北京", "深圳"}));
  // A row that cannot be deleted shows nothing; the tap finds nothing to tap.
  error = run("swipe left 深圳\ntap 删除\n");
  ASSERT_TRUE(error);
  EXPECT_NE(error->description.find("删除"), std::string::npos) << error->description;
  EXPECT_EQ(cities->rows, (std::vector<std::string>{"北京", "深圳"}));
  // In editing, a tap at the mark of a row (the left indent) shows the control.
  table->setEditing(true);
  error = run("tap 12,122\nexpect 删除\ntap 删除\nexpectnot 北京\n");
  ASSERT_FALSE(error) << error->description;
  EXPECT_EQ(cities->rows, (std::vector<std::string>{"深圳"}));
}

// The script's swipe is a quick one: on a paged view under the middle of the window it turns a
// page either way, though it goes over only half of one.
TEST_F(ScriptRun, ASwipeTurnsAPageForwardAndBack) {
  auto pages = std::make_shared<ScrollView>(Rect{0, 100, 320, 200});
  pages->setPagingEnabled(true);
  pages->setContentSize({960, 200});
  const char* titles[] = {"第一页", "第二页", "第三页"};
  for (int i = 0; i < 3; ++i) {
    auto label = std::make_shared<Label>(Rect{320.0 * i + 100, 80, 120, 30});
    label->setText(titles[i]);
    pages->addSubview(label);
  }
  window_->rootViewController()->view()->addSubview(pages);
  auto error =
      run("swipe left\nexpect 第二页\nswipe left\nexpect 第三页\nswipe right\n"
          "expect 第二页\nswipe right\nexpect 第一页\n");
  ASSERT_FALSE(error) << error->description;
  EXPECT_EQ(pages->contentOffset().x, 0);
}

class Answer : public kits::MessageComposeViewControllerDelegate {
 public:
  void didFinishWithResult(kits::MessageComposeViewController& c,
                           kits::MessageComposeResult r) override {
    results.push_back(r);
    c.dismissViewControllerAnimated(false);
  }
  std::vector<kits::MessageComposeResult> results;
};

struct Lines : PickerViewDataSource, PickerViewDelegate {
  std::vector<int> told;
  int numberOfRowsInComponent(PickerView&, int) override { return 40; }
  std::optional<std::string> titleForRow(PickerView&, int row, int) override {
    return "第" + std::to_string(row) + "行";
  }
  void didSelectRow(PickerView&, int row, int) override { told.push_back(row); }
};

TEST_F(ScriptRun, ChoosesDatesAnswersTheComposerAndSaysWhatIsMissing) {
  auto picker = std::make_shared<DatePicker>(Rect{0, 352, 320, 216});
  picker->setDatePickerMode(DatePickerMode::Date);
  picker->setDate(*dates::parse("2026-12-18 10:00", "yyyy-MM-dd HH:mm"));
  std::vector<std::string> changes;
  picker->addTarget(
      this,
      [&](const std::shared_ptr<Control>&) {
        changes.push_back(dates::format(picker->date(), "yyyy-MM-dd"));
      },
      ControlEventValueChanged);
  window_->rootViewController()->view()->addSubview(picker);
  // The day in sight: one tap on it, one change.
  auto error = run("date 2026-12-20\n");
  ASSERT_FALSE(error) << error->description;
  EXPECT_EQ(changes, std::vector<std::string>{"2026-12-20"});
  // Far off: the wheels are dragged there, the date told as each comes to rest.
  error = run("date 2025-03-01\n");
  ASSERT_FALSE(error) << error->description;
  EXPECT_EQ(dates::format(picker->date(), "yyyy-MM-dd"), "2025-03-01");
  ASSERT_GE(changes.size(), 3u);
  EXPECT_EQ(changes.back(), "2025-03-01");
  picker->removeFromSuperview();

  // A picker's wheel turned to a row by its text, out of sight at first; a text no row shows.
  auto lines = std::make_shared<Lines>();
  auto wheel = std::make_shared<PickerView>(Rect{0, 352, 320, 216});
  wheel->setDataSource(lines);
  wheel->setDelegate(lines);
  window_->rootViewController()->view()->addSubview(wheel);
  error = run("pick 第25行\n");
  ASSERT_FALSE(error) << error->description;
  EXPECT_EQ(wheel->selectedRowInComponent(0), 25);
  ASSERT_FALSE(lines->told.empty());
  EXPECT_EQ(lines->told.back(), 25);
  error = run("pick 第40行\n");
  ASSERT_TRUE(error);
  EXPECT_NE(error->description.find("no row of the picker shows \"第40行\""), std::string::npos)
      << error->description;
  wheel->removeFromSuperview();

  auto composer = std::make_shared<kits::MessageComposeViewController>();
  auto answer = std::make_shared<Answer>();
  composer->setMessageComposeDelegate(answer);
  composer->setBody("取票号码：123");
  window_->rootViewController()->presentViewController(composer, false);
  error = run("expect 取票号码：123\nmessage send\n");
  ASSERT_FALSE(error) << error->description;
  EXPECT_EQ(answer->results,
            std::vector<kits::MessageComposeResult>{kits::MessageComposeResult::Sent});
  // A failure shows nowhere until the script asks for one: then "发送" fails.
  composer = std::make_shared<kits::MessageComposeViewController>();
  composer->setMessageComposeDelegate(answer);
  window_->rootViewController()->presentViewController(composer, false);
  error = run("expect 发送\nexpectnot 发送失败\nmessage fail\n");
  ASSERT_FALSE(error) << error->description;
  EXPECT_EQ(answer->results,
            (std::vector<kits::MessageComposeResult>{kits::MessageComposeResult::Sent,
                                                     kits::MessageComposeResult::Failed}));

  struct Missing {
    const char* script;
    const char* fragment;
  } missing[] = {{"message cancel\n", "no text-message composer"},
                 {"keyboard next\n", "no keyboard toolbar"},
                 {"pick 第1行\n", "no picker on screen"},
                 {"scan /no/such/picture.png\n", "cannot read the picture"}};
  for (auto& m : missing) {
    error = run(m.script);
    ASSERT_TRUE(error) << m.script;
    EXPECT_NE(error->description.find(m.fragment), std::string::npos) << error->description;
  }
  std::string picture = (dir_ / "code.png").string();
  std::ofstream(picture) << "png";
  error = run("scan " + picture + "\n");
  ASSERT_TRUE(error);
  EXPECT_NE(error->description.find("no barcode reader is running"), std::string::npos);
  picker->removeFromSuperview();
  EXPECT_TRUE(run("date 2026-12-21\n"));
}

// A clock the test moves by hand: time passes while the run loop does not run, as it does while
// a headless walk takes its steps, and the loop fires what fell due when it next runs.
class HandClock final : public Clock {
 public:
  double now() const override { return now_; }
  std::chrono::system_clock::time_point wallNow() const override {
    return std::chrono::system_clock::from_time_t(1796000000) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(
               std::chrono::duration<double>(now_.load()));
  }
  void pass(double seconds) { now_ = now_ + seconds; }

 private:
  std::atomic<double> now_ = 0;
};

// Steps run as the headless run runs them on the real clock: a wait runs the loop until its
// condition holds, and returns at once when it holds already.
class ScriptOnTheLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::main().setClock(clock_);
    Keyboard::shared().reset();
    Application::shared().reset();
    window_ = std::make_shared<Window>(Rect{0, 0, 320, 568});
    window_->makeKeyAndVisible();
    host_ = std::make_unique<WindowHost>(window_);
    env_.window = window_;
    env_.tap = [this](Point p) { return host_->tap(p); };
    env_.wait = [this](double s) { clock_->pass(s); };
    env_.waitUntil = [](const std::function<bool()>& condition, double s) {
      return RunLoop::main().runUntil(condition, s);
    };
    dir_ = fs::temp_directory_path() / ("rg_script_loop_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    env_.snapshotDir = dir_.string();
  }
  void TearDown() override {
    window_->endEditing(true);
    RunLoop::main().resetForTesting();
    host_.reset();
    window_.reset();
    fs::remove_all(dir_);
    RunLoop::main().setClock(std::make_shared<RealClock>());
  }
  std::optional<Error> run(const std::string& text) {
    auto steps = parseScript(text);
    EXPECT_TRUE(steps);
    return steps ? runScript(*steps, env_) : std::nullopt;
  }

  std::shared_ptr<HandClock> clock_ = std::make_shared<HandClock>();
  std::shared_ptr<Window> window_;
  std::unique_ptr<WindowHost> host_;
  ScriptEnvironment env_;
  fs::path dir_;
};

// A side drawer's slide ends with the drawer's view taken away, beneath a centre that lets it
// show through (as the seat map does): `settle` and a snapshot wait for that end, not only for
// the slide's last frame, which the steps between may already have passed.
TEST_F(ScriptOnTheLoop, SettleAndSnapshotWaitForTheEndOfADrawersSlide) {
  const Rect seenThroughTheCentre{200, 300, 1, 1};
  for (const char* step : {"settle\n", "snapshot closed\n"}) {
    SCOPED_TRACE(step);
    auto center = std::make_shared<ViewController>();
    auto shows = std::make_shared<ViewController>();
    auto drawer = std::make_shared<DrawerController>(center, shows);
    window_->setRootViewController(drawer);
    window_->layoutIfNeeded();
    center->view()->setBackgroundColor(rg::Color::clear());
    shows->view()->setBackgroundColor(rg::Color::rgb(255, 0, 0));
    drawer->openDrawer(DrawerSide::Right, false);
    ASSERT_EQ(shows->view()->superview(), drawer->view().get());
    ASSERT_TRUE(env_.tap({30, 300}));  // the strip of the centre in sight closes the drawer
    ASSERT_FALSE(drawer->isOpen());
    clock_->pass(DrawerController::kDuration + 0.05);
    auto error = run(step);
    ASSERT_FALSE(error) << error->description;
    EXPECT_EQ(shows->view()->superview(), nullptr);
  }
  auto png = paths::readFile((dir_ / "closed.png").string());
  ASSERT_TRUE(png);
  auto picture = Bitmap::decode(*png);
  ASSERT_TRUE(picture);
  const int x = static_cast<int>(seenThroughTheCentre.x() * 2),
            y = static_cast<int>(seenThroughTheCentre.y() * 2);
  const Rgba shown = unpack(picture->pixels[static_cast<size_t>(y * picture->width + x)]);
  EXPECT_EQ(shown.r, 0) << "the closed drawer shows through the centre";
}

// `settle` waits for an answer a screen awaits (a text-message code asked for, which shows no
// indicator): it returns once the answer has been handled, not while the request is out.
TEST_F(ScriptOnTheLoop, SettleWaitsForAnAwaitedAnswer) {
  auto server = std::make_shared<rg::testing::FakeHttpTransport>();
  const std::string address = "http://127.0.0.1:9/captcha/send";
  server->answer(address, rg::testing::FakeHttpTransport::heldAnswer(
                              rg::testing::FakeHttpTransport::ok(R"({"Token":"t1"})")));
  net::HttpClient::shared().setTransport(server);
  auto screen = std::make_shared<ViewController>();
  window_->setRootViewController(screen);
  auto ask = std::make_shared<Button>(Rect{20, 100, 120, 40});
  ask->setTitle("获取验证码");
  auto said = std::make_shared<Label>(Rect{20, 160, 280, 30});
  screen->view()->addSubview(ask);
  screen->view()->addSubview(said);
  ask->addTarget(
      this,
      [&](const auto&) {
        net::HttpRequest request;
        request.url = address;
        request.method = "POST";
        net::HttpClient::shared().sendAsync(
            request, [said](std::optional<net::HttpResponse> answer, OptError) {
              said->setText(answer ? "验证码已发送" : "请求验证码出错！");
            });
      },
      ControlEventTouchUpInside);
  // The server answers once a step waits (when it first looks, the request is still out).
  bool answered = false;
  env_.waitUntil = [&](const std::function<bool()>& condition, double s) {
    if (condition()) return true;
    if (!answered && server->waitUntilHeld(1)) {
      answered = true;
      server->release();
    }
    return RunLoop::main().runUntil(condition, s);
  };
  auto error = run("tap 获取验证码\nsettle\nexpect 验证码已发送\n");
  EXPECT_FALSE(error) << error->description;
  if (!answered && server->waitUntilHeld(1)) server->release();
  RunLoop::main().runUntil([] { return globalWorkUnderWay() == 0; }, 5);
  RunLoop::main().drain();
  net::HttpClient::shared().setTransport(nullptr);
}

}  // namespace
}  // namespace rg::render
