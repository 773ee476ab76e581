#pragma once
// What the card screens of password, details, holder data, top-up, records and orders share: their
// analytics page, the card inputs the card centre hands over by key, texts of card elements, the
// token of signed card changes, the navigation-bar query button and the date panel of the record
// screens.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/Dates.h"
#include "platform/ui/Control.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Label.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/service/VTWebService.h"

// A card screen that reports its page begin and end to the analytics kit under `page` (its
// class name) each time it is shown and hidden.
class VTMemberCardPage : public VTBaseViewController {
 public:
  explicit VTMemberCardPage(std::string page) : page_(std::move(page)) {}
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  std::string page_;
};

// A screen opened from the card centre: `selectedCardRelationDic`, `cardPass`,
// `memberCardDetail`, `cinemaConfig` and `fromeName` are set by key before it loads. The password
// lives only here, in memory, for the screen's life.
class VTMemberCardScreen : public VTMemberCardPage {
 public:
  explicit VTMemberCardScreen(std::string page);

  const VTXMLElementPtr& selectedCardRelationDic() const { return selectedCardRelationDic_; }
  void setSelectedCardRelationDic(VTXMLElementPtr e) { selectedCardRelationDic_ = std::move(e); }
  const std::string& cardPass() const { return cardPass_; }
  void setCardPass(std::string p) { cardPass_ = std::move(p); }
  const VTXMLElementPtr& memberCardDetail() const { return memberCardDetail_; }
  void setMemberCardDetail(VTXMLElementPtr e) { memberCardDetail_ = std::move(e); }
  const std::shared_ptr<VTXMLDocument>& cinemaConfig() const { return cinemaConfig_; }
  void setCinemaConfig(std::shared_ptr<VTXMLDocument> d) { cinemaConfig_ = std::move(d); }
  const std::string& fromeName() const { return fromeName_; }

  // Texts of the card relation and of the card information ("" when absent).
  std::string relationText(const std::string& key) const;
  std::string cardText(const std::string& key) const;

 protected:
  VTXMLElementPtr selectedCardRelationDic_, memberCardDetail_;
  std::string cardPass_, fromeName_;
  std::shared_ptr<VTXMLDocument> cinemaConfig_;
};

namespace VTCardText {
// The text of a child element ("key.text.#content"); "" when absent.
std::string child(const VTXMLElementPtr& e, const std::string& key);
std::string attr(const VTXMLElementPtr& e, const std::string& name);
// The answer's `result` and `message` attributes ("" when absent).
std::string result(const std::shared_ptr<VTXMLDocument>& doc);
std::string message(const std::shared_ptr<VTXMLDocument>& doc);
// "%.2f" of a number taken to two decimals, halves away from zero; "0.00" for no number.
std::string twoDecimals(const std::string& number);
// "yyyy-MM-dd" of a date and back.
std::string day(rg::dates::Date date);
std::optional<rg::dates::Date> parseDay(const std::string& text);
// The same calendar day `years` years later (earlier when negative), Gregorian.
rg::dates::Date addYears(rg::dates::Date date, int years);
}  // namespace VTCardText

namespace VTCardToken {
// The phone action "getToken", signed over the service account alone; the token is the text of
// the answer's "card.token".
void getTokenWitHandler(VTWebService::CompletionHandler handler);
std::string tokenOf(const std::shared_ptr<VTXMLDocument>& doc);
}  // namespace VTCardToken

// The 60 x 30 "查询" button of the record screens' navigation bar.
std::shared_ptr<rg::Button> VTMakeQueryBarButton(const std::string& title);

// The date panel of the record screens: a full-screen dismiss control and a panel holding the
// picker with "取消" and "确定", both hidden at rest; it slides in from the top and out to the
// bottom (0.4 seconds unless set).
class VTCardDatePanel {
 public:
  void build(const std::shared_ptr<rg::View>& root, std::function<void()> confirm,
             std::function<void()> cancel, std::function<void()> dismiss);
  void open(rg::dates::Date date, std::optional<rg::dates::Date> earliest,
            std::optional<rg::dates::Date> latest);
  // Slides the panel in as it stands, with the dismiss control behind it.
  void show();
  void close();
  bool isOpen() const { return container && !container->isHidden(); }

  double duration = 0.4;

  std::shared_ptr<rg::View> container;
  std::shared_ptr<rg::DatePicker> datePicker;
  std::shared_ptr<VTBindableButton> dismissControl;
  std::shared_ptr<rg::Button> confirmButton, cancelButton;
};

// A form row of the card screens whose content is not a text field (a label with its picker
// button): a title label (tag 240) on the left, the content on the right, as the account forms.
std::shared_ptr<rg::View> VTCardFormRow(const rg::Rect& frame, const std::string& title,
                                        const std::shared_ptr<rg::View>& content);
