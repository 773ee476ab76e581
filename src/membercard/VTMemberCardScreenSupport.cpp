/*
 * Holds the shared pieces of the card screens. Each screen logs an analytics page begin and end as
 * it appears and disappears. It exposes its card inputs as named properties that the card centre
 * sets before the screen loads. Helpers read texts from XML elements and from answer documents,
 * format and shift dates, and ask for the signed token. They also build the query bar button, the
 * date panel and the form rows. The date panel must be built before it is opened, shown or closed,
 * because those calls use the views that build creates.
 */
#include "src/membercard/VTMemberCardScreenSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "src/account/VTAccountSupport.h"
#include "src/service/VTWebServiceRequest.h"

using namespace rg;

// The base class runs first, then the page begins under `page_`. The matching end on disappear
// uses the same name, so each showing logs exactly one begin and one end.
void VTMemberCardPage::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  rg::kits::Analytics::shared().beginLogPageView(page_);
}

void VTMemberCardPage::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  rg::kits::Analytics::shared().endLogPageView(page_);
}

// Each key gets a setter and a getter, so a caller holding only a generic screen can fill these
// fields by name. The keys, including "fromeName" as it is spelled, must match the names the card
// centre sets.
VTMemberCardScreen::VTMemberCardScreen(std::string page) : VTMemberCardPage(std::move(page)) {
  defineProperty(
      "selectedCardRelationDic",
      [this](const Value& v) { selectedCardRelationDic_ = v.asObject<VTXMLElement>(); },
      [this] { return Value::object(selectedCardRelationDic_); });
  defineProperty(
      "cardPass", [this](const Value& v) { cardPass_ = v.asString(); },
      [this] { return Value(cardPass_); });
  defineProperty(
      "memberCardDetail",
      [this](const Value& v) { memberCardDetail_ = v.asObject<VTXMLElement>(); },
      [this] { return Value::object(memberCardDetail_); });
  defineProperty(
      "cinemaConfig", [this](const Value& v) { cinemaConfig_ = v.asObject<VTXMLDocument>(); },
      [this] { return Value::object(cinemaConfig_); });
  defineProperty(
      "fromeName", [this](const Value& v) { fromeName_ = v.asString(); },
      [this] { return Value(fromeName_); });
}

std::string VTMemberCardScreen::relationText(const std::string& key) const {
  return VTCardText::child(selectedCardRelationDic_, key);
}

std::string VTMemberCardScreen::cardText(const std::string& key) const {
  return VTCardText::child(memberCardDetail_, key);
}

// For the key "sex" this reads "sex.text.#content". A null element, or a path with no text, gives
// "".
std::string VTCardText::child(const VTXMLElementPtr& e, const std::string& key) {
  if (!e) return "";
  return e->valueForKeyPath(key + ".text.#content").text().value_or("");
}

std::string VTCardText::attr(const VTXMLElementPtr& e, const std::string& name) {
  return e ? e->attributeForName(name).value_or("") : "";
}

std::string VTCardText::result(const std::shared_ptr<VTXMLDocument>& doc) {
  return doc ? doc->valueForKeyPath("^result").text().value_or("") : "";
}

std::string VTCardText::message(const std::shared_ptr<VTXMLDocument>& doc) {
  return doc ? doc->valueForKeyPath("^message").text().value_or("") : "";
}

// `strtod` gives 0 when there is no number to read, and infinities and NaN are also forced to 0,
// so "abc" prints "0.00".
std::string VTCardText::twoDecimals(const std::string& number) {
  double v = std::strtod(number.c_str(), nullptr);
  if (!std::isfinite(v)) v = 0;
  // Halves away from zero at the second decimal (std::round rounds halves away from zero).
  double r = std::round(v * 100) / 100;
  // The value is already rounded before `snprintf`, so the "%.2f" conversion only prints it. For
  // example, "3" becomes 300, then 3, then "3.00".
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", r);
  return buf;
}

std::string VTCardText::day(dates::Date date) { return dates::format(date, "yyyy-MM-dd"); }

std::optional<dates::Date> VTCardText::parseDay(const std::string& text) {
  return dates::parse(text, "yyyy-MM-dd");
}

// The year is shifted as text and parsed back, keeping the month, day and time as they were.
dates::Date VTCardText::addYears(dates::Date date, int years) {
  auto c = dates::components(date);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year + years, c.month, c.day,
                c.hour, c.minute, c.second);
  // When the shifted day does not exist, the parse yields nothing and the fallback counts days
  // instead. For example, 2024-02-29 plus one year adds 365 + 0 days and lands on 2025-02-28.
  if (auto d = dates::parse(buf, "yyyy-MM-dd HH:mm:ss")) return *d;
  return dates::addDays(date, years * 365 + years / 4);  // 29 February of a common year
}

// The check value is computed over the still-empty parameter set, and only then added to it. The
// request therefore carries "checkValue" and nothing else, and the answer goes straight to
// `handler`.
void VTCardToken::getTokenWitHandler(VTWebService::CompletionHandler handler) {
  VTParameters parameters;
  parameters["checkValue"] = VTWebServiceRequest::generateCheckValueWithParamters(parameters, {});
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction("getToken", parameters), std::move(handler));
}

// An answer without "card.token" text, or no answer at all, yields "".
std::string VTCardToken::tokenOf(const std::shared_ptr<VTXMLDocument>& doc) {
  return doc ? doc->valueForKeyPath("card.token.text.#content").text().value_or("") : "";
}

std::shared_ptr<Button> VTMakeQueryBarButton(const std::string& title) {
  auto b = std::make_shared<Button>(Rect{0, 0, 60, 30});
  b->setTitle(title);
  b->titleLabel()->setFont(Font::systemFont(14));
  b->setTitleShadowColor(Color::white());
  b->setBackgroundImage(Image::named("member_card_info_modify_button_normal"));
  b->setBackgroundImage(Image::named("member_card_info_modify_button_highlighted"),
                        ControlStateHighlighted);
  return b;
}

// The dismiss control covers the whole root at 30% black. The container is anchored to the bottom
// and is 260 high: a 44-point strip for "取消" and "确定", then the 216-point picker. Each callback is
// captured by value in its button's action. All of these views start hidden.
void VTCardDatePanel::build(const std::shared_ptr<View>& root, std::function<void()> confirm,
                            std::function<void()> cancel, std::function<void()> dismiss) {
  const Rect b = root->bounds();
  dismissControl = std::make_shared<VTBindableButton>(Rect{0, 0, b.size.width, b.size.height});
  dismissControl->setBackgroundColor(Color::rgb(0, 0, 0, 0.3));
  dismissControl->setHidden(true);
  dismissControl->addTarget(
      this, [dismiss](const std::shared_ptr<Control>&) { dismiss(); }, ControlEventTouchUpInside);
  root->addSubview(dismissControl);

  container = std::make_shared<View>(Rect{0, b.size.height - 260, b.size.width, 260});
  container->setBackgroundColor(Color::white());
  container->setHidden(true);
  cancelButton = std::make_shared<Button>(Rect{10, 4, 60, 36});
  cancelButton->setTitle("取消");
  cancelButton->setTitleColor(Color::rgb(254, 132, 16));
  cancelButton->addTarget(
      this, [cancel](const std::shared_ptr<Control>&) { cancel(); }, ControlEventTouchUpInside);
  confirmButton = std::make_shared<Button>(Rect{b.size.width - 70, 4, 60, 36});
  confirmButton->setTitle("确定");
  confirmButton->setTitleColor(Color::rgb(254, 132, 16));
  confirmButton->addTarget(
      this, [confirm](const std::shared_ptr<Control>&) { confirm(); }, ControlEventTouchUpInside);
  datePicker = std::make_shared<DatePicker>(Rect{0, 44, b.size.width, 216});
  datePicker->setDatePickerMode(DatePickerMode::Date);
  container->addSubview(cancelButton);
  container->addSubview(confirmButton);
  container->addSubview(datePicker);
  root->addSubview(container);
}

void VTCardDatePanel::open(dates::Date date, std::optional<dates::Date> earliest,
                           std::optional<dates::Date> latest) {
  // The bounds are passed through as given, `std::nullopt` included, before the date is set.
  datePicker->setMinimumDate(earliest);
  datePicker->setMaximumDate(latest);
  datePicker->setDate(date);
  show();
}

void VTCardDatePanel::show() {
  // The transition is added before the container is unhidden, so the unhiding is what slides in
  // from the top.
  container->layer().addTransition(
      {TransitionType::Push, TransitionSubtype::FromTop, duration, AnimationCurve::EaseInOut},
      "DateSlide");
  container->setHidden(false);
  dismissControl->setHidden(false);
  // The dismiss control is raised first and the container after it. The panel thus ends above the
  // dim layer, and both sit above the screen's other subviews.
  if (auto parent = container->superview()) {
    parent->bringSubviewToFront(dismissControl.get());
    parent->bringSubviewToFront(container.get());
  }
}

void VTCardDatePanel::close() {
  // The dim layer vanishes at once, while only the container slides out to the bottom.
  dismissControl->setHidden(true);
  container->layer().addTransition(
      {TransitionType::Push, TransitionSubtype::FromBottom, duration, AnimationCurve::EaseInOut},
      "DateSlide");
  container->setHidden(true);
}

std::shared_ptr<View> VTCardFormRow(const Rect& frame, const std::string& title,
                                    const std::shared_ptr<View>& content) {
  auto row = std::make_shared<View>(frame);
  row->setBackgroundColor(Color::white());
  row->layer().cornerRadius = 4;
  // The label spans x 8 to 86, and tag 240 lets callers find the title again.
  auto label = std::make_shared<Label>(Rect{8, 0, 78, frame.size.height});
  label->setTag(240);
  label->setText(title);
  label->setFont(Font::systemFont(15));
  label->setTextColor(VTAccountForm::idleTextColor());
  row->addSubview(label);
  // The content starts at 88 and is `width - 96` wide, which leaves an 8-point margin on the
  // right.
  content->setFrame({88, 0, frame.size.width - 96, frame.size.height});
  row->addSubview(content);
  return row;
}
