/*
 * Helpers for member-card screens. The first group reads parsed XML responses: a child's text, an
 * attribute, a list at a key path, and the root's result and message attributes. Each returns an
 * empty string or empty list when the document, element or value is absent, and trim/filled test
 * for blank input. VTMemberCardDropDown builds a tappable row (caption, value label, spinner,
 * full-row button, arrow) and a separate bordered container holding a table. The container's
 * height animates between zero and a remembered frame. The expected order is construct, place the
 * container in a view, rememberFrame, then open, close or hideNow; expansionStatus (0 open, 1
 * closed) connects them.
 */
#include "src/membercard/VTMemberCardSupport.h"

#include <cmath>

#include "platform/ui/ImageView.h"
#include "platform/ui/TableViewCell.h"

using namespace rg;

// The key path selects the text content of the named child. For example, child "name" reads
// "name.text.#content".
std::string VTMemberCard::childText(const VTXMLElementPtr& element, const std::string& child) {
  if (!element) return "";
  return element->valueForKeyPath(child + ".text.#content").text().value_or("");
}

std::string VTMemberCard::attribute(const VTXMLElementPtr& element, const std::string& name) {
  return element ? element->attributeForName(name).value_or("") : "";
}

VTXMLElementList VTMemberCard::elements(const std::shared_ptr<VTXMLDocument>& doc,
                                        const std::string& path) {
  return doc ? doc->valueForKeyPath(path).asList().value_or(VTXMLElementList{})
             : VTXMLElementList{};
}

// This yields an empty string in three cases: no document, no root, or no "result" attribute.
// messageOf below behaves the same way for "message".
std::string VTMemberCard::resultOf(const std::shared_ptr<VTXMLDocument>& doc) {
  auto root = doc ? doc->rootElement() : nullptr;
  return root ? root->attributeForName("result").value_or("") : "";
}

std::string VTMemberCard::messageOf(const std::shared_ptr<VTXMLDocument>& doc) {
  auto root = doc ? doc->rootElement() : nullptr;
  return root ? root->attributeForName("message").value_or("") : "";
}

// Example: for "  ab \n", b is 2 and the last non-space index is 3, so the length is 3-2+1=2,
// giving "ab". Empty or all-whitespace input returns early at npos, which also keeps the length
// arithmetic from wrapping.
std::string VTMemberCard::trim(const std::string& text) {
  const char* space = " \t\r\n\v\f";
  auto b = text.find_first_not_of(space);
  if (b == std::string::npos) return "";
  return text.substr(b, text.find_last_not_of(space) - b + 1);
}

// Returns true only when at least one non-whitespace character is present.
bool VTMemberCard::filled(const std::string& text) { return !trim(text).empty(); }

VTMemberCardDropDown::VTMemberCardDropDown(const Rect& rowFrame, const std::string& caption,
                                           const Rect& listFrame,
                                           const std::string& reuseIdentifier) {
  // The accessors below find the row's subviews by tags 160 to 163, so those tags must stay unique
  // within the row.
  row = std::make_shared<View>(rowFrame);
  row->setBackgroundColor(Color::white());
  row->layer().cornerRadius = 4;
  auto title = std::make_shared<Label>(Rect{8, 0, 78, rowFrame.size.height});
  title->setText(caption);
  title->setFont(Font::systemFont(15));
  title->setTextColor(Color::rgb(141, 141, 141));
  row->addSubview(title);
  // The value label starts at x=88 and is width-120 wide, which leaves the right 32 points for the
  // arrow placed at width-28.
  auto value =
      std::make_shared<Label>(Rect{88, 0, rowFrame.size.width - 120, rowFrame.size.height});
  value->setTag(160);
  value->setFont(Font::systemFont(15));
  value->setTextColor(Color::rgb(50, 50, 50));
  row->addSubview(value);
  auto spinner = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray);
  // This centres the 20-point spinner vertically; for a 44-high row, y is 12.
  spinner->setFrame({88, (rowFrame.size.height - 20) / 2, 20, 20});
  spinner->setTag(161);
  spinner->setHidden(true);
  row->addSubview(spinner);
  // The button covers the whole row and is added above the labels and spinner, so a tap anywhere
  // on the row hits it. The arrow is added later but has interaction disabled, so touches on it
  // pass through to the button.
  auto button = std::make_shared<Button>(row->bounds());
  button->setTag(162);
  row->addSubview(button);
  auto arrow = std::make_shared<Label>(
      Rect{rowFrame.size.width - 28, (rowFrame.size.height - 20) / 2, 20, 20});
  arrow->setTag(163);
  arrow->setText("▶");
  arrow->setTextAlignment(TextAlignment::Center);
  arrow->setTextColor(Color::rgb(254, 132, 16));
  arrow->setFont(Font::systemFont(12));
  arrow->setUserInteractionEnabled(false);
  row->addSubview(arrow);

  // The container is not added to the row; the caller must add it to a view. Clipping hides the
  // table while the container's height shrinks.
  container = std::make_shared<View>(listFrame);
  container->setClipsToBounds(true);
  container->setBackgroundColor(Color::white());
  container->layer().borderColor = Color::rgb(220, 220, 220);
  container->layer().borderWidth = 1;
  table = std::make_shared<TableView>(Rect{0, 0, listFrame.size.width, listFrame.size.height});
  table->setAutoresizingMask(AutoresizingFlexibleWidth);
  table->setRowHeight(kRowHeight);
  table->setBackgroundColor(Color::white());
  // Cells get a label tagged 240 for the row text, plus an image shown as the selected background.
  table->registerCell(reuseIdentifier, [](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    auto label = std::make_shared<Label>(Rect{12, 0, 250, kRowHeight});
    label->setTag(240);
    label->setFont(Font::systemFont(15));
    label->setTextColor(Color::rgb(60, 60, 60));
    cell->contentView()->addSubview(label);
    auto selected =
        std::make_shared<ImageView>(Image::named("user_login_member_card_selected_background"));
    selected->setFrame(cell->contentView()->bounds());
    selected->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    cell->setSelectedBackgroundView(selected);
    return cell;
  });
  container->addSubview(table);
}

std::shared_ptr<Label> VTMemberCardDropDown::label() const {
  return std::dynamic_pointer_cast<Label>(row->viewWithTag(160));
}
std::shared_ptr<ActivityIndicator> VTMemberCardDropDown::indicator() const {
  return std::dynamic_pointer_cast<ActivityIndicator>(row->viewWithTag(161));
}
std::shared_ptr<Button> VTMemberCardDropDown::button() const {
  return std::dynamic_pointer_cast<Button>(row->viewWithTag(162));
}
std::shared_ptr<View> VTMemberCardDropDown::arrow() const { return row->viewWithTag(163); }

// When loading ends, the label is shown again but stays empty until the caller sets its text.
void VTMemberCardDropDown::setLoading(bool loading) {
  button()->setEnabled(!loading);
  label()->setHidden(loading);
  if (loading) label()->setText("");
  indicator()->setHidden(!loading);
  if (loading)
    indicator()->startAnimating();
  else
    indicator()->stopAnimating();
}

// Call this once the container has its full frame. The frame is stored for open to grow back to,
// then the container is collapsed to zero height and hidden.
void VTMemberCardDropDown::rememberFrame() {
  originalFrame = container->frame();
  auto f = originalFrame;
  f.size.height = 0;
  container->setFrame(f);
  container->setHidden(true);
}

// expansionStatus is set to 0 first so that a pending close completion leaves the container
// visible. The height is clamped to the remembered one: with 200 stored, a request of 120 gives
// 120, and 300 gives 200. The arrow turns a quarter turn.
void VTMemberCardDropDown::open(double height, View& dismiss, bool bringToFront) {
  expansionStatus = 0;
  auto c = container;
  auto a = arrow();
  const Rect full = originalFrame;
  if (bringToFront)
    if (auto parent = c->superview()) parent->bringSubviewToFront(c.get());
  View::animate(kAnimation, [&] {
    c->setHidden(false);
    c->setFrame(
        {full.origin.x, full.origin.y, full.size.width, std::min(full.size.height, height)});
    c->layoutIfNeeded();
    dismiss.setHidden(false);
    a->setTransform(AffineTransform::rotation(M_PI / 2));
  });
}

void VTMemberCardDropDown::close(View& dismiss) {
  expansionStatus = 1;
  auto c = container;
  auto a = arrow();
  const Rect full = originalFrame;
  std::weak_ptr<View> weak = c;
  int* status = &expansionStatus;
  (void)status;
  View::animate(
      kAnimation,
      [&] {
        c->setFrame({full.origin.x, full.origin.y, full.size.width, 0});
        dismiss.setHidden(true);
        a->setTransform(AffineTransform::identity());
      },
      [weak, this](bool) {
        // Opened again meanwhile: it stays.
        if (auto v = weak.lock(); v && expansionStatus == 1) v->setHidden(true);
      });
}

// Reaches the same end state as close, but immediately and without animation.
void VTMemberCardDropDown::hideNow(View& dismiss) {
  expansionStatus = 1;
  auto f = originalFrame;
  f.size.height = 0;
  container->setFrame(f);
  container->setHidden(true);
  dismiss.setHidden(true);
  arrow()->setTransform(AffineTransform::identity());
}
