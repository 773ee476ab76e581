/*
 * Describes three delegate protocols: the table data source, the table delegate and the alert
 * delegate. Each is a table of selector names, typed signatures, Objective-C type-encoding strings
 * and required flags, built once on first use. It also turns "setVT...:" binding messages into
 * table-delegate selectors. The alert adapter forwards the two alert callbacks to blocks bound
 * under their selectors, and onApply makes the adapter the alert's delegate.
 * PXAlert::alertWithTitle builds an alert whose button handlers all live in one closure bound to
 * the click selector, and that closure picks a handler by button index.
 */
#include "src/Utility/PXAdapter.h"

#include <cctype>

#include "src/Utility/VTLog.h"

using rg::Alert;
using rg::IndexPath;
using rg::ScrollView;
using rg::TableView;
using rg::TableViewCell;
using rg::TableViewCellEditingStyle;
using rg::View;
using rg::ViewPtr;

const PXProtocol& PXTableViewDataSourceProtocol() {
  using M = PXProtocol;
  // A function-local static is built once, with thread-safe initialisation, and the returned
  // reference stays valid for the whole program. Only the row count and the cell-for-row methods
  // are marked required.
  static const PXProtocol protocol{
      "UITableViewDataSource",
      {M::method<int, TableView&, int>(px_table::kNumberOfRows, "q32@0:8@16q24", true),
       M::method<std::shared_ptr<TableViewCell>, TableView&, const IndexPath&>(
           px_table::kCellForRow, "@32@0:8@16@24", true),
       M::method<int, TableView&>(px_table::kNumberOfSections, "q24@0:8@16", false),
       M::method<std::optional<std::string>, TableView&, int>(px_table::kTitleForHeader,
                                                              "@32@0:8@16q24", false),
       M::method<std::vector<std::string>, TableView&>(px_table::kSectionIndexTitles, "@24@0:8@16",
                                                       false),
       M::method<int, TableView&, const std::string&, int>(px_table::kSectionForIndexTitle,
                                                           "q40@0:8@16@24q32", false),
       M::method<bool, TableView&, const IndexPath&>(px_table::kCanEditRow, "B32@0:8@16@24", false),
       M::method<void, TableView&, TableViewCellEditingStyle, const IndexPath&>(
           px_table::kCommitEditingStyle, "v40@0:8@16q24@32", false)}};
  return protocol;
}

const PXProtocol& PXTableViewDelegateProtocol() {
  using M = PXProtocol;
  // Every entry is optional, so a delegate may implement any subset of these methods.
  static const PXProtocol protocol{
      "UITableViewDelegate",
      {M::method<double, TableView&, const IndexPath&>(px_table::kHeightForRow, "d32@0:8@16@24",
                                                       false),
       M::method<double, TableView&, int>(px_table::kHeightForHeader, "d32@0:8@16q24", false),
       M::method<double, TableView&, int>(px_table::kHeightForFooter, "d32@0:8@16q24", false),
       M::method<ViewPtr, TableView&, int>(px_table::kViewForHeader, "@32@0:8@16q24", false),
       M::method<ViewPtr, TableView&, int>(px_table::kViewForFooter, "@32@0:8@16q24", false),
       M::method<std::optional<IndexPath>, TableView&, const IndexPath&>(px_table::kWillSelectRow,
                                                                         "@32@0:8@16@24", false),
       M::method<void, TableView&, const IndexPath&>(px_table::kDidSelectRow, "v32@0:8@16@24",
                                                     false),
       M::method<void, TableView&, const IndexPath&>(px_table::kDidDeselectRow, "v32@0:8@16@24",
                                                     false),
       M::method<void, TableView&, TableViewCell&, const IndexPath&>(px_table::kWillDisplayCell,
                                                                     "v40@0:8@16@24@32", false),
       M::method<TableViewCellEditingStyle, TableView&, const IndexPath&>(
           px_table::kEditingStyleForRow, "q32@0:8@16@24", false),
       // The table delegate is also the table's scroll view delegate.
       M::method<void, ScrollView&>(px_table::kDidScroll, "v24@0:8@16", false),
       M::method<void, ScrollView&>(px_table::kWillBeginDragging, "v24@0:8@16", false),
       M::method<void, ScrollView&, bool>(px_table::kDidEndDragging, "v28@0:8@16B24", false),
       M::method<void, ScrollView&>(px_table::kDidEndDecelerating, "v24@0:8@16", false),
       M::method<void, ScrollView&>(px_table::kDidEndScrollingAnimation, "v24@0:8@16", false),
       M::method<ViewPtr, ScrollView&>(px_table::kViewForZooming, "@24@0:8@16", false),
       M::method<void, ScrollView&>(px_table::kDidZoom, "v24@0:8@16", false),
       M::method<void, ScrollView&, View*, double>(px_table::kDidEndZooming, "v40@0:8@16@24d32",
                                                   false)}};
  return protocol;
}

const PXProtocol& PXAlertViewDelegateProtocol() {
  using M = PXProtocol;
  // These selector strings must match the literals used by perform below and by alertWithTitle's
  // bindBlock, or a click would not find its block.
  static const PXProtocol protocol{
      "UIAlertViewDelegate",
      {M::method<void, Alert&, int>("alertView:clickedButtonAtIndex:", "v32@0:8@16q24", false),
       M::method<void, Alert&, int>("alertView:didDismissWithButtonIndex:", "v32@0:8@16q24",
                                    false)}};
  return protocol;
}

// Example: "setVTDidSelectRowAtIndexPath:" drops the prefix and lowercases its first letter to
// give "didSelectRowAtIndexPath:". That name lacks the "TableView:" suffix, so it becomes
// "tableView:didSelectRowAtIndexPath:". "setVTNumberOfSectionsInTableView:" already ends with the
// suffix, so it stays "numberOfSectionsInTableView:".
std::string PXTableViewSelectorForBindingMessage(std::string_view message) {
  constexpr std::string_view prefix = "setVT";
  // The message must have exactly one colon, and that colon must be its last character.
  const bool oneArgument =
      !message.empty() && message.back() == ':' && message.find(':') == message.size() - 1;
  // The length must exceed six, so "setVT:" is rejected while "setVTa:" becomes "tableView:a:".
  // This also guarantees that name[0] exists and is a character before the colon.
  if (message.size() <= prefix.size() + 1 || message.substr(0, prefix.size()) != prefix ||
      !oneArgument)
    throw PXException("NSInvalidArgumentException",
                      "-[PXTableViewArrayBasedAdapter " + std::string(message) +
                          "]: unrecognized selector sent to instance");
  std::string name(message.substr(prefix.size()));
  name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  constexpr std::string_view suffix = "TableView:";
  if (!std::string_view(name).ends_with(suffix)) name = "tableView:" + name;
  return name;
}

void PXAlertViewAdapter::clickedButtonAtIndex(Alert& alert, int index) {
  perform<void, Alert&, int>("alertView:clickedButtonAtIndex:", alert, index);
}

void PXAlertViewAdapter::didDismissWithButtonIndex(Alert& alert, int index) {
  perform<void, Alert&, int>("alertView:didDismissWithButtonIndex:", alert, index);
}

// With no alert view, nothing happens. A null adapter clears the delegate. Otherwise the adapter,
// which must already be owned by a shared_ptr for shared_from_this, becomes the delegate; if it is
// not an AlertDelegate, the cast gives null and the delegate is cleared.
void PXAlertViewAdapter::onApply(PXAdapterBase* adapter) {
  auto alert = alertView();
  if (!alert) return;
  alert->setDelegate(adapter
                         ? std::dynamic_pointer_cast<rg::AlertDelegate>(adapter->shared_from_this())
                         : std::shared_ptr<rg::AlertDelegate>());
}

namespace PXAlert {
std::shared_ptr<Alert> alertWithTitle(const std::string& title, const std::string& message,
                                      const std::string& cancelButtonTitle,
                                      Handler cancelButtonHandler,
                                      const std::vector<std::pair<std::string, Handler>>& others) {
  std::vector<Handler> handlers;
  // A missing cancel handler becomes a no-op, so handlers[0] always exists for the cancel button,
  // which is added first.
  handlers.push_back(cancelButtonHandler ? std::move(cancelButtonHandler) : Handler([] {}));
  std::vector<std::string> titles;
  for (const auto& [t, h] : others) {
    // Every other button needs a handler. The check runs before any alert is made, so a bad entry
    // leaves nothing half-built.
    if (!h)
      throw PXException("PXIllegalArgumentException",
                        "The handler of title \"" + t + "\" should not be nil !");
    titles.push_back(t);
    handlers.push_back(h);
  }
  // The alert keeps its adapter: the closures go when the alert does, once it is answered and
  // nothing else holds it.
  auto alert = std::make_shared<PXBindableAlert>(title, message);
  // The click index is used directly as a position in handlers, so buttons are added in handler
  // order with cancel first.
  alert->setCancelButtonIndex(alert->addButton(cancelButtonTitle));
  for (auto& t : titles) alert->addButton(t);
  auto adapter = std::make_shared<PXAlertViewAdapter>();
  adapter->bindBlock(
      std::function<void(PXAdapterBase&, Alert&, int)>(
          [handlers = std::move(handlers)](PXAdapterBase&, Alert&, int index) {
            // An index outside the handlers, such as -1, or 3 with three handlers, is logged as a
            // warning and nothing is called.
            if (index >= 0 && index < static_cast<int>(handlers.size()))
              handlers[static_cast<size_t>(index)]();
            else
              VTLog("WARN", "Click on unhandlable button at position " + std::to_string(index));
          }),
      "alertView:clickedButtonAtIndex:");
  // The block is bound before the adapter is applied, so it is already in place when the alert
  // gets its delegate.
  adapter->applyToTarget(alert);
  return alert;
}
}  // namespace PXAlert
