#pragma once
// A table row's view: the standard labels and picture made on first use, custom content in
// contentView, a selection look, an accessory and an editing state. Laid out by its table, which
// also decides what editing shows on it and when its delete control shows.
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace rg {

class Button;
class TableView;

struct IndexPath {
  int section = 0;
  int row = 0;
  bool operator==(const IndexPath&) const = default;
  auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellAccessoryType {
  None,
  DisclosureIndicator,
  DetailDisclosureButton,
  Checkmark
};
enum class TableViewCellEditingStyle { None, Delete, Insert };

class TableViewCell : public View {
 public:
  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                         std::string reuseIdentifier = {});
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  TableViewCellStyle style() const { return style_; }

  // Custom content goes into contentView; the standard labels and picture are made on first use.
  const std::shared_ptr<View>& contentView() const { return contentView_; }
  std::shared_ptr<Label> textLabel();
  std::shared_ptr<Label> detailTextLabel();
  std::shared_ptr<ImageView> imageView();

  void setBackgroundView(ViewPtr v);
  const ViewPtr& backgroundView() const { return backgroundView_; }
  // Shown behind the content while selected or highlighted.
  void setSelectedBackgroundView(ViewPtr v);
  const ViewPtr& selectedBackgroundView() const { return selectedBackgroundView_; }
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(TableViewCellAccessoryType a) {
    accessoryType_ = a;
    setNeedsLayout();
  }
  void setAccessoryView(ViewPtr v);
  const ViewPtr& accessoryView() const { return accessoryView_; }

  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated = false);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated = false);
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated = false);
  // What editing shows on the row, as its table found it from the data source and delegate:
  // Delete puts the red round minus mark at the left (the content moves right to make room);
  // None, for a row that cannot be edited, shows nothing and leaves the content where it is.
  TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
  // Whether the row shows its delete control: a red "删除" button at its right end, the content
  // (and the mark) slid aside by the button's width.
  bool showingDeleteConfirmation() const { return showingDeleteConfirmation_; }
  // The mark (the whole indent at the left, a tap on it asks the table for the delete control) and
  // the control (a tap on it asks the table to delete the row); null until first shown.
  const std::shared_ptr<Button>& deleteMark() const { return deleteMark_; }
  const std::shared_ptr<Button>& deleteControl() const { return deleteControl_; }
  static constexpr double kEditingIndent = 38;
  static constexpr double kDeleteControlWidth = 74;

  // Called before the cell comes back from the reuse pool.
  virtual void prepareForReuse() {}

  void layoutSubviews() override;

 private:
  friend class TableView;
  void updateSelectionLook();
  void setEditingStyle(TableViewCellEditingStyle style);
  void setShowingDeleteConfirmation(bool showing);
  // A tap on the button is told to the table the cell is in.
  void tellTableOnTap(Button& button, void (TableView::*tapped)(TableViewCell&));
  void makeDeleteMark();
  void makeDeleteControl();
  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_, detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  ViewPtr backgroundView_, selectedBackgroundView_, accessoryView_, accessoryMark_, deleteDisc_;
  std::shared_ptr<Button> deleteMark_, deleteControl_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
  TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
  bool selected_ = false, highlighted_ = false, editing_ = false,
       showingDeleteConfirmation_ = false;
};

}  // namespace rg
