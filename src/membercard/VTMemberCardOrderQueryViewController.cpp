/*
 * Two screens for ticket orders paid with a card. The query screen sends the card's link id,
 * number and password with a date range, and classify splits the returned orders into shows to
 * come and shows passed. They are served as a two-section table whose headers fold and unfold
 * their rows, and the two date labels take input through a shared date panel. Selecting a row
 * pushes the detail screen with the order and the card. The detail screen lays out eleven caption
 * and value rows and fills them by tag.
 */
#include "src/membercard/VTMemberCardOrderQueryViewController.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTStringUtility.h"
#include "src/payment/VTMemberCardService.h"

using namespace rg;

namespace {
// Indexed by section: 0 is the to-come group and 1 the passed group, the same split that group()
// returns.
const char* const kSectionNames[2] = {"未过期", "已过期"};

std::string yuan(double v) {
  char buf[64];
  // Rounded to cents before printing: 3.456 gives 345.6, which rounds to 346, printed as "￥3.46".
  std::snprintf(buf, sizeof buf, "￥%.2f", std::round(v * 100) / 100);
  return buf;
}
}  // namespace

std::string VTCardOrderAmountText(const std::string& amount, const VTXMLElementPtr& card) {
  // Text that is not a number parses as 0, giving "￥0.00".
  const double v = std::strtod(amount.c_str(), nullptr);
  if (VTGlobal::isDisplayDiscountWithCardInfo(card))
    return yuan(v) + "(" + VTGlobal::calDisplayDiscount(v, card) + ")";
  return yuan(v);
}

VTMemberCardOrderQueryViewController::Groups VTMemberCardOrderQueryViewController::classify(
    const VTXMLElementList& orders, dates::Date now) {
  Groups g;
  // Today is cut down to its day by formatting and parsing it, so day comparisons ignore the
  // clock; the minute only matters on the same day, through nowTime.
  const auto today = VTCardText::parseDay(VTCardText::day(now));
  const std::string nowTime = dates::format(now, "HH:mm");
  for (const auto& o : orders) {
    auto day = VTCardText::parseDay(VTCardText::attr(o, "showDate"));
    const std::string time = VTString::formatTimeString(VTCardText::attr(o, "showTime"));
    // An order whose date does not parse, or a today that does not parse, falls into overdue. On
    // today a show at or before the current minute is overdue: at 14:30 a "14:30" show is overdue
    // and a "14:31" show is to come. Times compare as strings against nowTime's "HH:mm" text.
    const bool toCome = day && today && (*day > *today || (*day == *today && time > nowTime));
    (toCome ? g.notOverdue : g.overdue).push_back(o);
  }
  return g;
}

void VTMemberCardOrderQueryViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const Rect b = view()->bounds();
  // Handlers hold the controller weakly, so the buttons and the panel that live in its view do not
  // keep it alive.
  std::weak_ptr<VTMemberCardOrderQueryViewController> weak =
      as<VTMemberCardOrderQueryViewController>();
  // Builds a caption and a date label, with a button of the same frame laid over the label. Marker
  // 1 is the start box and 2 the end box; each button is stored at dateButtons_[marker - 1] and
  // reports its marker to onPickDateClick.
  auto dateBox = [&](double x, const std::string& caption, int marker) {
    auto c = std::make_shared<Label>(Rect{x, 72, 40, 30});
    c->setText(caption);
    c->setFont(Font::systemFont(13));
    c->setTextColor(Color::rgb(141, 141, 141));
    view()->addSubview(c);
    auto l = std::make_shared<Label>(Rect{x + 40, 72, 100, 30});
    l->setFont(Font::systemFont(14));
    l->setTextColor(Color::white());
    l->setBackgroundColor(Color::rgb(50, 52, 60));
    l->setTextAlignment(TextAlignment::Center);
    view()->addSubview(l);
    auto button = std::make_shared<Button>(l->frame());
    button->addTarget(
        this,
        [weak, marker](const std::shared_ptr<Control>&) {
          if (auto s = weak.lock()) s->onPickDateClick(marker);
        },
        ControlEventTouchUpInside);
    view()->addSubview(button);
    dateButtons_[marker - 1] = button;
    return l;
  };
  startLabel_ = dateBox(10, "开始", 1);
  endLabel_ = dateBox(165, "结束", 2);
  table_ = std::make_shared<TableView>(Rect{0, 110, b.size.width, b.size.height - 110});
  table_->setRowHeight(60);
  view()->addSubview(table_);
  const double w = b.size.width;
  // The width is captured at load time. The three labels are found again by tags 240 to 242 in
  // cellForRowAtIndexPath.
  table_->registerCell("cell_member_card_order", [w](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    auto selected = std::make_shared<View>(Rect{0, 0, w, 60});
    auto image = std::make_shared<ImageView>(Image::named("user_square_button_highlighted"));
    image->setFrame({0, 0, w, 60});
    image->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    selected->addSubview(image);
    cell->setSelectedBackgroundView(selected);
    auto add = [&cell](const Rect& f, int tag, double size, Color color) {
      auto l = std::make_shared<Label>(f);
      l->setTag(tag);
      l->setFont(Font::systemFont(size));
      l->setTextColor(color);
      cell->contentView()->addSubview(l);
    };
    add({10, 6, w - 20, 24}, 240, 16, Color::black());
    add({10, 32, 170, 20}, 241, 13, Color::rgb(110, 110, 110));
    add({180, 32, w - 190, 20}, 242, 13, Color::rgb(254, 132, 16));
    return cell;
  });
  // Confirm writes the picked date; the panel's other two actions only close it.
  datePanel_.build(
      view(),
      [weak] {
        if (auto s = weak.lock()) s->onConfirmDatePickClick();
      },
      [weak] {
        if (auto s = weak.lock()) s->onCancelDatePickClick();
      },
      [weak] {
        if (auto s = weak.lock()) s->onCancelDatePickClick();
      });
}

void VTMemberCardOrderQueryViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("会员订单查询");
  queryButton_ = VTMakeQueryBarButton("查询");
  std::weak_ptr<VTMemberCardOrderQueryViewController> weak =
      as<VTMemberCardOrderQueryViewController>();
  queryButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->loadList();
      },
      ControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(queryButton_));
  // Uses the labels and table made in loadView. The range starts as today through today plus 30
  // days, with both sections open and nothing loaded yet.
  queryTime_ = 0;
  startLabel_->setText(VTCardText::day(dates::now()));
  endLabel_->setText(VTCardText::day(dates::now() + std::chrono::seconds(30 * 86400)));
  groups_.reset();
  folded_[0] = folded_[1] = 0;
  auto self = as<VTMemberCardOrderQueryViewController>();
  // The data source and delegate are set before the first loadList, so its reloadData reaches this
  // controller.
  table_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  table_->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  loadList();
}

void VTMemberCardOrderQueryViewController::loadList() {
  // The end day sent is one day past the end label, so an end label of day D goes out as D+1; an
  // end label that does not parse sends an empty endDate.
  auto end = VTCardText::parseDay(endLabel_->text());
  VTParameters parameters = {
      {"cinemaLinkId", relationText("cinemaLinkId")},
      {"cardFacadeCd", relationText("cardFacadeCd")},
      {"cardPass", cardPass_},
      {"startDate", startLabel_->text()},
      {"endDate", end ? VTCardText::day(*end + std::chrono::seconds(86400)) : ""},
      {"randKey", VTString::getRandKey()}};
  showLoadingWithText(std::nullopt);
  // The query button stays off until the answer arrives, and self is held strongly until then.
  queryButton_->setEnabled(false);
  auto self = as<VTMemberCardOrderQueryViewController>();
  VTMemberCardService::qryMemberCardOrdersWithParameters(
      parameters, [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        self->hideLoadingText();
        self->queryButton_->setEnabled(true);
        // On an error, or a result other than "0", the previous orders and groups stay on screen.
        if (error) {
          self->showTitleText("会员订单查询", error->description);
          return;
        }
        if (VTCardText::result(doc) != "0") {
          self->showTitleText("会员订单查询", VTCardText::message(doc));
          return;
        }
        auto orders = doc->valueForKeyPath("order[]").asList().value_or(VTXMLElementList{});
        if (orders.empty()) self->showTitleText("会员订单查询", "没有订单信息!");
        // An empty answer still sets orders_ to an empty list but clears groups_, so both sections
        // show zero rows.
        self->orders_ = orders;
        if (orders.empty())
          self->groups_.reset();
        else
          self->groups_ = classify(orders, dates::now());
        self->table_->reloadData();
      });
}

const VTXMLElementList* VTMemberCardOrderQueryViewController::group(int section) const {
  // Null until a non-empty answer has been classified; any section other than 0 maps to overdue.
  if (!groups_) return nullptr;
  return section == 0 ? &groups_->notOverdue : &groups_->overdue;
}

int VTMemberCardOrderQueryViewController::numberOfRowsInSection(TableView&, int section) {
  auto g = group(section);
  // A folded section reports no rows, though its header still counts all its orders.
  if (!g || folded_[section]) return 0;
  return static_cast<int>(g->size());
}

std::shared_ptr<TableViewCell> VTMemberCardOrderQueryViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("cell_member_card_order");
  auto g = group(ip.section);
  // A row out of range gets the dequeued cell unchanged.
  if (!g || ip.row >= static_cast<int>(g->size())) return cell;
  const auto& o = (*g)[ip.row];
  auto set = [&cell](int tag, const std::string& text) {
    if (auto l = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(tag)))
      l->setText(text);
  };
  set(240, VTCardText::attr(o, "filmName"));
  set(241, VTCardText::attr(o, "showDate") + "   " +
               VTString::formatTimeString(VTCardText::attr(o, "showTime")));
  set(242, VTCardOrderAmountText(VTCardText::attr(o, "amt"), memberCardDetail_));
  return cell;
}

ViewPtr VTMemberCardOrderQueryViewController::viewForHeaderInSection(TableView& table,
                                                                     int section) {
  const double w = table.bounds().size.width;
  // A fresh header is built on every call, so the fold state shows only through folded_ and the
  // arrow's rotation.
  auto header = std::make_shared<View>(Rect{0, 0, w, 30});
  auto button = std::make_shared<VTBindableButton>(Rect{0, 0, w, 30});
  button->setBackgroundImage(Image::named("user_table_view_section_background"));
  button->setBackgroundColor(Color::rgb(60, 62, 70));
  std::weak_ptr<VTMemberCardOrderQueryViewController> weak =
      as<VTMemberCardOrderQueryViewController>();
  button->setBinding(VTEmbeddedClickBlock([weak, section](const std::shared_ptr<Control>&) {
                       if (auto s = weak.lock()) s->toggleSection(section);
                     }),
                     kBindingKeyEmbeddedClick);
  addEmbeddedClickTarget(button);
  header->addSubview(button);
  auto name = std::make_shared<Label>(Rect{10, 0, 150, 30});
  name->setText(kSectionNames[section]);
  name->setFont(Font::systemFont(15));
  name->setTextColor(Color::white());
  header->addSubview(name);
  auto count = std::make_shared<Label>(Rect{180, 0, 80, 30});
  auto g = group(section);
  count->setText("共" + std::to_string(g ? g->size() : 0) + "条");
  count->setFont(Font::systemFont(13));
  count->setTextColor(Color::white());
  count->setTextAlignment(TextAlignment::Center);
  count->setAdjustsFontSizeToFitWidth(true);
  count->setMinimumFontSize(7);
  header->addSubview(count);
  auto arrow = std::make_shared<ImageView>(Image::named("ArrowRight"));
  arrow->setFrame({300, 7, 10, 15});
  arrow->setTag(250);
  // Tag 250 lets toggleSection find the arrow, which is turned a quarter turn while the section is
  // open and left unturned while it is folded.
  if (!folded_[section]) arrow->setTransform(AffineTransform::rotation(M_PI / 2));
  header->addSubview(arrow);
  return header;
}

void VTMemberCardOrderQueryViewController::toggleSection(int section) {
  // Flips the fold state; the reload then rebuilds this section's header and rows from it.
  folded_[section] = folded_[section] ? 0 : 1;
  table_->reloadSections({section}, TableViewRowAnimation::Fade);
  // The new header's arrow turns from where the old one stood (down while open).
  auto header = table_->headerViewForSection(section);
  auto arrow = header ? header->viewWithTag(250) : nullptr;
  // With no header to find there is no animation, and the reload has already applied the new
  // state.
  if (!arrow) return;
  const bool open = !folded_[section];
  arrow->setTransform(open ? AffineTransform() : AffineTransform::rotation(M_PI / 2));
  View::animate(0.3, [arrow, open] {
    arrow->setTransform(open ? AffineTransform::rotation(M_PI / 2) : AffineTransform());
  });
}

void VTMemberCardOrderQueryViewController::didSelectRowAtIndexPath(TableView& table,
                                                                   const IndexPath& ip) {
  table.deselectRowAtIndexPath(ip, true);
  auto g = group(ip.section);
  if (!g || ip.row >= static_cast<int>(g->size())) return;
  // The order element itself is the segue's sender, and prepareForSegue hands it on as orderinfo.
  performSegueWithIdentifier("push_member_card_order_detail_info", Value::object((*g)[ip.row]));
}

void VTMemberCardOrderQueryViewController::prepareForSegue(StoryboardSegue& segue,
                                                           const Value& sender) {
  // The keys match the properties the detail screen defines in its constructor.
  if (segue.identifier != "push_member_card_order_detail_info") return;
  segue.destination->setValueForKey("orderinfo", sender);
  segue.destination->setValueForKey("memberCardDetail", Value::object(memberCardDetail_));
}

void VTMemberCardOrderQueryViewController::onPickDateClick(int marker) {
  // queryTime_ records which label the confirm will write: 1 is the start, anything else the end.
  queryTime_ = marker;
  auto start = VTCardText::parseDay(startLabel_->text()).value_or(dates::now());
  auto end = VTCardText::parseDay(endLabel_->text()).value_or(dates::now());
  // A label that does not parse falls back to now. The start picker runs from 100 years before the
  // start up to the current end, and the end picker from the current start to 100 years after the
  // end, so the start cannot pass the end.
  if (marker == 1)
    datePanel_.open(start, VTCardText::addYears(start, -100), end);
  else
    datePanel_.open(end, start, VTCardText::addYears(end, 100));
  // The query is blocked while the panel is open; confirm and cancel both re-enable it through
  // onCancelDatePickClick.
  queryButton_->setEnabled(false);
}

void VTMemberCardOrderQueryViewController::onConfirmDatePickClick() {
  (queryTime_ == 1 ? startLabel_ : endLabel_)
      ->setText(VTCardText::day(datePanel_.datePicker->date()));
  onCancelDatePickClick();
}

void VTMemberCardOrderQueryViewController::onCancelDatePickClick() {
  queryButton_->setEnabled(true);
  datePanel_.close();
}

VTMemberCardOrderDetailInfoViewController::VTMemberCardOrderDetailInfoViewController()
    : VTMemberCardPage("VTMemberCardOrderDetailInfoViewController") {
  // prepareForSegue sets these two keys, and each setter stores the element taken from the Value
  // with asObject.
  defineProperty(
      "orderinfo", [this](const Value& v) { orderinfo_ = v.asObject<VTXMLElement>(); },
      [this] { return Value::object(orderinfo_); });
  defineProperty(
      "memberCardDetail",
      [this](const Value& v) { memberCardDetail_ = v.asObject<VTXMLElement>(); },
      [this] { return Value::object(memberCardDetail_); });
}

void VTMemberCardOrderDetailInfoViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const Rect b = view()->bounds();
  auto scroll = std::make_shared<ScrollView>(Rect{0, 64, b.size.width, b.size.height - 64});
  view()->addSubview(scroll);
  setScrollView(scroll);
  const char* captions[] = {"影片",       "场次",     "影院", "票数",     "消费金额", "消费前余额",
                            "消费后余额", "退款金额", "积分", "退还积分", "退票状态"};
  // Eleven rows 36 points apart, starting at y 12, so row 10 sits at y 372. The value labels carry
  // tags 240 to 250 in caption order.
  for (int i = 0; i < 11; ++i) {
    auto c = std::make_shared<Label>(Rect{20, 12.0 + i * 36, 90, 30});
    c->setText(captions[i]);
    c->setFont(Font::systemFont(14));
    c->setTextColor(Color::rgb(141, 141, 141));
    scroll->addSubview(c);
    auto v = std::make_shared<Label>(Rect{115, 12.0 + i * 36, b.size.width - 135, 30});
    v->setTag(240 + i);
    v->setFont(Font::systemFont(14));
    v->setTextColor(Color::white());
    scroll->addSubview(v);
  }
}

void VTMemberCardOrderDetailInfoViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("会员卡影票订单");
  refundFlgDic_ = {{"Y", "已退票"}, {"N", "未退票"}};
  auto a = [this](const char* n) { return VTCardText::attr(orderinfo_, n); };
  const bool points = VTGlobal::isDisplayDiscountWithCardInfo(memberCardDetail_);
  auto balance = [&](const std::string& v) {
    const double d = std::strtod(v.c_str(), nullptr);
    return points ? VTGlobal::calDisplayDiscount(d, memberCardDetail_) : yuan(d);
  };
  // A refund flag other than "Y" or "N" leaves the last row empty.
  auto refund = refundFlgDic_.find(a("refundFlg"));
  // texts[i] must line up with captions[i] from loadView. For a points card a balance shows only
  // its points text, while amounts add that text in parentheses.
  const std::string texts[] = {a("filmName"),
                               a("showDate") + "  " + VTString::formatTimeString(a("showTime")),
                               a("cinemaName"),
                               a("ticketCount"),
                               VTCardOrderAmountText(a("amt"), memberCardDetail_),
                               balance(a("balanceBefore")),
                               balance(a("balanceAfter")),
                               VTCardOrderAmountText(a("amtRefund"), memberCardDetail_),
                               a("marking"),
                               a("markingRefund"),
                               refund == refundFlgDic_.end() ? "" : refund->second};
  for (int i = 0; i < 11; ++i)
    if (auto l = std::dynamic_pointer_cast<Label>(view()->viewWithTag(240 + i)))
      l->setText(texts[i]);
  auto scroll = scrollView();
  // The content is 10 points taller than the scroll view's bounds.
  scroll->setContentSize({scroll->bounds().size.width, scroll->bounds().size.height + 10});
}
