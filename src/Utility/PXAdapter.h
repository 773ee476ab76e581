#pragma once
// The closure adapters of the platform's table and alert delegates: adapters of the base kind
// whose conformed protocols are the platform's table data source and delegate, or its alert
// delegate. A closure bound to a protocol method answers that call of the adapter's target.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/Alert.h"
#include "platform/ui/TableView.h"
#include "src/Utility/PXAdapterBase.h"

// The protocols as the adapters conform to them: each platform method under its selector, with
// the closure type that answers it (the adapter first, then the method's arguments).
const PXProtocol& PXTableViewDataSourceProtocol();
const PXProtocol& PXTableViewDelegateProtocol();  // with the scroll view delegate's methods
const PXProtocol& PXAlertViewDelegateProtocol();

// The table callback a binding message binds: "setVT" dropped, the next letter lower-cased, and
// "tableView:" put in front unless the name ends in "TableView:" ("setVTCellForRowAtIndexPath:"
// binds "tableView:cellForRowAtIndexPath:"). A message of another form, or one that takes more
// than one argument, is not recognised ("NSInvalidArgumentException").
std::string PXTableViewSelectorForBindingMessage(std::string_view message);

namespace px_table {
inline constexpr const char* kNumberOfSections = "numberOfSectionsInTableView:";
inline constexpr const char* kNumberOfRows = "tableView:numberOfRowsInSection:";
inline constexpr const char* kCellForRow = "tableView:cellForRowAtIndexPath:";
inline constexpr const char* kTitleForHeader = "tableView:titleForHeaderInSection:";
inline constexpr const char* kSectionIndexTitles = "sectionIndexTitlesForTableView:";
inline constexpr const char* kSectionForIndexTitle =
    "tableView:sectionForSectionIndexTitle:atIndex:";
inline constexpr const char* kCanEditRow = "tableView:canEditRowAtIndexPath:";
inline constexpr const char* kCommitEditingStyle =
    "tableView:commitEditingStyle:forRowAtIndexPath:";
inline constexpr const char* kHeightForRow = "tableView:heightForRowAtIndexPath:";
inline constexpr const char* kHeightForHeader = "tableView:heightForHeaderInSection:";
inline constexpr const char* kHeightForFooter = "tableView:heightForFooterInSection:";
inline constexpr const char* kViewForHeader = "tableView:viewForHeaderInSection:";
inline constexpr const char* kViewForFooter = "tableView:viewForFooterInSection:";
inline constexpr const char* kWillSelectRow = "tableView:willSelectRowAtIndexPath:";
inline constexpr const char* kDidSelectRow = "tableView:didSelectRowAtIndexPath:";
inline constexpr const char* kDidDeselectRow = "tableView:didDeselectRowAtIndexPath:";
inline constexpr const char* kWillDisplayCell = "tableView:willDisplayCell:forRowAtIndexPath:";
inline constexpr const char* kEditingStyleForRow = "tableView:editingStyleForRowAtIndexPath:";
inline constexpr const char* kDidScroll = "scrollViewDidScroll:";
inline constexpr const char* kWillBeginDragging = "scrollViewWillBeginDragging:";
inline constexpr const char* kDidEndDragging = "scrollViewDidEndDragging:willDecelerate:";
inline constexpr const char* kDidEndDecelerating = "scrollViewDidEndDecelerating:";
inline constexpr const char* kDidEndScrollingAnimation = "scrollViewDidEndScrollingAnimation:";
inline constexpr const char* kViewForZooming = "viewForZoomingInScrollView:";
inline constexpr const char* kDidZoom = "scrollViewDidZoom:";
inline constexpr const char* kDidEndZooming = "scrollViewDidEndZooming:withView:atScale:";
}  // namespace px_table

// A table adapter over an array. The row count is bound to the array object given at creation:
// changes inside that array show, replacing the content does not.
template <class T>
class PXTableViewArrayBasedAdapter : public PXAdapterBase,
                                     public rg::TableViewDataSource,
                                     public rg::TableViewDelegate {
 public:
  using Self = PXTableViewArrayBasedAdapter<T>;
  using Content = std::shared_ptr<std::vector<T>>;
  using CellBlock = std::function<std::shared_ptr<rg::TableViewCell>(Self&, rg::TableView&,
                                                                     const rg::IndexPath&)>;
  using RowsBlock = std::function<int(Self&, rg::TableView&, int)>;
  using SelectBlock = std::function<void(Self&, rg::TableView&, const rg::IndexPath&)>;
  using HeightBlock = std::function<double(Self&, rg::TableView&, const rg::IndexPath&)>;

  // The table, its array and the cells' reuse id; the row count answers the array's size.
  static std::shared_ptr<Self> make(std::shared_ptr<rg::TableView> table, Content content,
                                    std::string reuseId) {
    auto a = std::shared_ptr<Self>(new Self());
    if (table) a->setTarget(table);
    a->content_ = content;
    a->reuseId_ = std::move(reuseId);
    a->bindBlock(std::function<int(PXAdapterBase&, rg::TableView&, int)>(
                     [content](PXAdapterBase&, rg::TableView&, int) {
                       return content ? static_cast<int>(content->size()) : 0;
                     }),
                 px_table::kNumberOfRows);
    return a;
  }
  static std::shared_ptr<Self> make() { return make(nullptr, nullptr, ""); }
  static std::shared_ptr<Self> make(Content content) {
    return make(nullptr, std::move(content), "");
  }
  static std::shared_ptr<Self> make(Content content, std::string reuseId) {
    return make(nullptr, std::move(content), std::move(reuseId));
  }

  ~PXTableViewArrayBasedAdapter() override { disconnectBeforeDestruction(); }

  // Binding message: binds the closure to the table callback the message names (see
  // PXTableViewSelectorForBindingMessage), with this adapter as its first argument.
  template <class R, class... A>
  void setVT(std::string_view message, std::function<R(Self&, A...)> block) {
    bindBlock(std::function<R(PXAdapterBase&, A...)>(
                  [block = std::move(block)](PXAdapterBase& adapter, A... args) -> R {
                    return block(static_cast<Self&>(adapter), std::forward<A>(args)...);
                  }),
              PXTableViewSelectorForBindingMessage(message));
  }
  void setVTCellForRowAtIndexPath(CellBlock b) {
    setVT("setVTCellForRowAtIndexPath:", std::move(b));
  }
  void setVTNumberOfRowsInSection(RowsBlock b) {
    setVT("setVTNumberOfRowsInSection:", std::move(b));
  }
  void setVTDidSelectRowAtIndexPath(SelectBlock b) {
    setVT("setVTDidSelectRowAtIndexPath:", std::move(b));
  }
  void setVTHeightForRowAtIndexPath(HeightBlock b) {
    setVT("setVTHeightForRowAtIndexPath:", std::move(b));
  }

  const Content& content() const { return content_; }
  void setContent(Content c) { content_ = std::move(c); }
  const std::string& reuseId() const { return reuseId_; }
  void setReuseId(std::string id) { reuseId_ = std::move(id); }
  std::shared_ptr<rg::TableView> tableView() const { return targetAs<rg::TableView>(); }
  const std::optional<rg::IndexPath>& previousSelected() const { return previousSelected_; }
  bool reload() const { return reload_; }
  void setReload(bool reload) { reload_ = reload; }

  // The target is a table.
  void setTarget(const std::shared_ptr<rg::TableView>& table) { PXAdapterBase::setTarget(table); }
  void applyToTarget(const std::shared_ptr<rg::TableView>& table) {
    PXAdapterBase::applyToTarget(table);
  }
  void applyNoReload() {
    reload_ = false;
    apply();
  }
  void applyAndReload() {
    reload_ = true;
    apply();
  }
  // YES when the path is the previous selection; the path then becomes the previous selection.
  bool isReselect(const rg::IndexPath& ip) {
    bool same = previousSelected_ && *previousSelected_ == ip;
    previousSelected_ = ip;
    return same;
  }
  std::shared_ptr<rg::TableViewCell> reusableCell() {
    auto t = tableView();
    return t ? t->dequeueReusableCellWithIdentifier(reuseId_) : nullptr;
  }

  // The table's calls, answered by the bound closures; a call without one goes as it would
  // without an adapter answering it.
  int numberOfSectionsInTableView(rg::TableView& t) override {
    return answers(px_table::kNumberOfSections)
               ? perform<int, rg::TableView&>(px_table::kNumberOfSections, t)
               : rg::TableViewDataSource::numberOfSectionsInTableView(t);
  }
  int numberOfRowsInSection(rg::TableView& t, int section) override {
    return perform<int, rg::TableView&, int>(px_table::kNumberOfRows, t, section);
  }
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView& t,
                                                           const rg::IndexPath& ip) override {
    return perform<std::shared_ptr<rg::TableViewCell>, rg::TableView&, const rg::IndexPath&>(
        px_table::kCellForRow, t, ip);
  }
  std::optional<std::string> titleForHeaderInSection(rg::TableView& t, int section) override {
    return answers(px_table::kTitleForHeader)
               ? perform<std::optional<std::string>, rg::TableView&, int>(px_table::kTitleForHeader,
                                                                          t, section)
               : rg::TableViewDataSource::titleForHeaderInSection(t, section);
  }
  std::vector<std::string> sectionIndexTitlesForTableView(rg::TableView& t) override {
    return answers(px_table::kSectionIndexTitles)
               ? perform<std::vector<std::string>, rg::TableView&>(px_table::kSectionIndexTitles, t)
               : rg::TableViewDataSource::sectionIndexTitlesForTableView(t);
  }
  int sectionForSectionIndexTitle(rg::TableView& t, const std::string& title, int index) override {
    return answers(px_table::kSectionForIndexTitle)
               ? perform<int, rg::TableView&, const std::string&, int>(
                     px_table::kSectionForIndexTitle, t, title, index)
               : rg::TableViewDataSource::sectionForSectionIndexTitle(t, title, index);
  }
  bool canEditRowAtIndexPath(rg::TableView& t, const rg::IndexPath& ip) override {
    return answers(px_table::kCanEditRow)
               ? perform<bool, rg::TableView&, const rg::IndexPath&>(px_table::kCanEditRow, t, ip)
               : rg::TableViewDataSource::canEditRowAtIndexPath(t, ip);
  }
  void commitEditingStyle(rg::TableView& t, rg::TableViewCellEditingStyle style,
                          const rg::IndexPath& ip) override {
    perform<void, rg::TableView&, rg::TableViewCellEditingStyle, const rg::IndexPath&>(
        px_table::kCommitEditingStyle, t, style, ip);
  }
  double heightForRowAtIndexPath(rg::TableView& t, const rg::IndexPath& ip) override {
    return answers(px_table::kHeightForRow) ? perform<double, rg::TableView&, const rg::IndexPath&>(
                                                  px_table::kHeightForRow, t, ip)
                                            : rg::TableViewDelegate::heightForRowAtIndexPath(t, ip);
  }
  double heightForHeaderInSection(rg::TableView& t, int section) override {
    return answers(px_table::kHeightForHeader)
               ? perform<double, rg::TableView&, int>(px_table::kHeightForHeader, t, section)
               : rg::TableViewDelegate::heightForHeaderInSection(t, section);
  }
  double heightForFooterInSection(rg::TableView& t, int section) override {
    return answers(px_table::kHeightForFooter)
               ? perform<double, rg::TableView&, int>(px_table::kHeightForFooter, t, section)
               : rg::TableViewDelegate::heightForFooterInSection(t, section);
  }
  rg::ViewPtr viewForHeaderInSection(rg::TableView& t, int section) override {
    return perform<rg::ViewPtr, rg::TableView&, int>(px_table::kViewForHeader, t, section);
  }
  rg::ViewPtr viewForFooterInSection(rg::TableView& t, int section) override {
    return perform<rg::ViewPtr, rg::TableView&, int>(px_table::kViewForFooter, t, section);
  }
  std::optional<rg::IndexPath> willSelectRowAtIndexPath(rg::TableView& t,
                                                        const rg::IndexPath& ip) override {
    return answers(px_table::kWillSelectRow)
               ? perform<std::optional<rg::IndexPath>, rg::TableView&, const rg::IndexPath&>(
                     px_table::kWillSelectRow, t, ip)
               : rg::TableViewDelegate::willSelectRowAtIndexPath(t, ip);
  }
  void didSelectRowAtIndexPath(rg::TableView& t, const rg::IndexPath& ip) override {
    perform<void, rg::TableView&, const rg::IndexPath&>(px_table::kDidSelectRow, t, ip);
  }
  void didDeselectRowAtIndexPath(rg::TableView& t, const rg::IndexPath& ip) override {
    perform<void, rg::TableView&, const rg::IndexPath&>(px_table::kDidDeselectRow, t, ip);
  }
  void willDisplayCell(rg::TableView& t, rg::TableViewCell& cell,
                       const rg::IndexPath& ip) override {
    perform<void, rg::TableView&, rg::TableViewCell&, const rg::IndexPath&>(
        px_table::kWillDisplayCell, t, cell, ip);
  }
  rg::TableViewCellEditingStyle editingStyleForRowAtIndexPath(rg::TableView& t,
                                                              const rg::IndexPath& ip) override {
    return answers(px_table::kEditingStyleForRow)
               ? perform<rg::TableViewCellEditingStyle, rg::TableView&, const rg::IndexPath&>(
                     px_table::kEditingStyleForRow, t, ip)
               : rg::TableViewDelegate::editingStyleForRowAtIndexPath(t, ip);
  }
  void scrollViewDidScroll(rg::ScrollView& s) override {
    perform<void, rg::ScrollView&>(px_table::kDidScroll, s);
  }
  void scrollViewWillBeginDragging(rg::ScrollView& s) override {
    perform<void, rg::ScrollView&>(px_table::kWillBeginDragging, s);
  }
  void scrollViewDidEndDragging(rg::ScrollView& s, bool decelerate) override {
    perform<void, rg::ScrollView&, bool>(px_table::kDidEndDragging, s, decelerate);
  }
  void scrollViewDidEndDecelerating(rg::ScrollView& s) override {
    perform<void, rg::ScrollView&>(px_table::kDidEndDecelerating, s);
  }
  void scrollViewDidEndScrollingAnimation(rg::ScrollView& s) override {
    perform<void, rg::ScrollView&>(px_table::kDidEndScrollingAnimation, s);
  }
  rg::ViewPtr viewForZoomingInScrollView(rg::ScrollView& s) override {
    return perform<rg::ViewPtr, rg::ScrollView&>(px_table::kViewForZooming, s);
  }
  void scrollViewDidZoom(rg::ScrollView& s) override {
    perform<void, rg::ScrollView&>(px_table::kDidZoom, s);
  }
  void scrollViewDidEndZooming(rg::ScrollView& s, rg::View* view, double scale) override {
    perform<void, rg::ScrollView&, rg::View*, double>(px_table::kDidEndZooming, s, view, scale);
  }

 protected:
  // The table's data source and delegate become the adapter (or nothing); with `reload` the
  // table reloads.
  void onApply(PXAdapterBase* adapter) override {
    auto table = tableView();
    if (!table) return;
    if (adapter) {
      auto self = adapter->shared_from_this();
      table->setDataSource(std::dynamic_pointer_cast<rg::TableViewDataSource>(self));
      table->setTableDelegate(std::dynamic_pointer_cast<rg::TableViewDelegate>(self));
    } else {
      table->setDataSource({});
      table->setTableDelegate({});
    }
    if (reload_) table->reloadData();
  }
  std::string className() const override { return "PXTableViewArrayBasedAdapter"; }

 private:
  PXTableViewArrayBasedAdapter()
      : PXAdapterBase({PXTableViewDataSourceProtocol(), PXTableViewDelegateProtocol()}) {}
  bool answers(const char* selector) const { return respondsToSelector(selector); }

  Content content_;
  std::string reuseId_;
  std::optional<rg::IndexPath> previousSelected_;
  bool reload_ = true;
};

// An alert that carries bindings, as the closure initialiser makes them: its adapter, and the
// closures bound to it, live as long as the alert does.
class PXBindableAlert : public rg::Alert, public PXBindable {
 public:
  using rg::Alert::Alert;
};

// The alert adapter: answers the alert's delegate calls with the closures bound to it
// ("alertView:clickedButtonAtIndex:", "alertView:didDismissWithButtonIndex:").
class PXAlertViewAdapter : public PXAdapterBase, public rg::AlertDelegate {
 public:
  PXAlertViewAdapter() : PXAdapterBase({PXAlertViewDelegateProtocol()}) {}
  ~PXAlertViewAdapter() override { disconnectBeforeDestruction(); }

  std::shared_ptr<rg::Alert> alertView() const { return targetAs<rg::Alert>(); }
  // The target is an alert; one that carries bindings keeps the adapter among them.
  void setTarget(const std::shared_ptr<rg::Alert>& alert) { PXAdapterBase::setTarget(alert); }
  void setTarget(const std::shared_ptr<PXBindableAlert>& alert) {
    PXAdapterBase::setTarget<rg::Alert>(alert, *alert);
  }
  void applyToTarget(const std::shared_ptr<rg::Alert>& alert) {
    PXAdapterBase::applyToTarget(alert);
  }
  void applyToTarget(const std::shared_ptr<PXBindableAlert>& alert) {
    PXAdapterBase::applyToTarget<rg::Alert>(alert, *alert);
  }

  void clickedButtonAtIndex(rg::Alert& alert, int index) override;
  void didDismissWithButtonIndex(rg::Alert& alert, int index) override;

 protected:
  // The alert's delegate becomes the adapter (or nothing).
  void onApply(PXAdapterBase* adapter) override;
  std::string className() const override { return "PXAlertViewAdapter"; }
};

namespace PXAlert {
using Handler = std::function<void()>;
// Cancel button first (index 0; an empty closure when none is given), then each further
// button with its closure; a further button without a closure is a programming error.
std::shared_ptr<rg::Alert> alertWithTitle(
    const std::string& title, const std::string& message, const std::string& cancelButtonTitle,
    Handler cancelButtonHandler,
    const std::vector<std::pair<std::string, Handler>>& otherButtonTitlesAndHandlers);
}  // namespace PXAlert
