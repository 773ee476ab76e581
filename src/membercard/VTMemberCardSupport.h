#pragma once
// What the card screens share: reading card elements, the drop-down lists of the binding and
// application forms (a choice row over a list that opens below it), and the colours of the
// section.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "src/Utility/VTXMLDocument.h"

namespace VTMemberCard {
// The text of a child element ("name.text.#content"); empty when absent.
std::string childText(const VTXMLElementPtr& element, const std::string& child);
// An attribute; empty when absent.
std::string attribute(const VTXMLElementPtr& element, const std::string& name);
// The elements at a key path of a document; none without a document.
VTXMLElementList elements(const std::shared_ptr<VTXMLDocument>& doc, const std::string& path);
// The `result` attribute of an answer's root.
std::string resultOf(const std::shared_ptr<VTXMLDocument>& doc);
std::string messageOf(const std::shared_ptr<VTXMLDocument>& doc);
// Trims blanks and line breaks.
std::string trim(const std::string& text);
bool filled(const std::string& text);
}  // namespace VTMemberCard

// One drop-down: its choice row (tags 160 value label, 161 indicator, 162 button, 163 arrow) and
// the list in its container below, which opens to at most its laid-out height.
class VTMemberCardDropDown {
 public:
  static constexpr double kRowHeight = 44;
  static constexpr double kAnimation = 0.3;

  VTMemberCardDropDown(const rg::Rect& rowFrame, const std::string& caption,
                       const rg::Rect& listFrame, const std::string& reuseIdentifier);

  std::shared_ptr<rg::Label> label() const;
  std::shared_ptr<rg::ActivityIndicator> indicator() const;
  std::shared_ptr<rg::Button> button() const;
  std::shared_ptr<rg::View> arrow() const;

  // Loading look: button off, indicator running, label hidden and emptied; and back.
  void setLoading(bool loading);
  // Remembers the container's frame and collapses it to height 0.
  void rememberFrame();
  // Animated open to min(full height, `height`), and close; `dismiss` is shown while open.
  void open(double height, rg::View& dismiss, bool bringToFront);
  void close(rg::View& dismiss);
  // Closed at once, without animation.
  void hideNow(rg::View& dismiss);

  std::shared_ptr<rg::View> row;
  std::shared_ptr<rg::View> container;
  std::shared_ptr<rg::TableView> table;
  rg::Rect originalFrame;
  int loadStatus = 0;       // 0 not loaded, 1 loading, 2 loaded, 3 failed or empty
  int expansionStatus = 1;  // 0 open, 1 closed
};
