#pragma once
// Closure adapters for the platform's table and alert delegates: an adapter answers the
// delegate calls of one target with closures bound to that adapter instance, is applied once,
// and is kept alive by its target.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Alert.h"
#include "platform/ui/TableView.h"
#include "src/Utility/VTBinding.h"

namespace px_detail {
// Keeps `owned` alive for as long as `target` lives (replacing an earlier attachment).
void attach(const std::shared_ptr<void>& target, std::shared_ptr<void> owned);
void detach(const void* target);
bool isAttached(const void* target, const void* owned);
}  // namespace px_detail

// A table adapter over an array. The row count is bound to the array object given at creation:
// changes inside that array show, replacing the content does not.
template <class T>
class PXTableViewArrayBasedAdapter
    : public rg::TableViewDataSource,
      public rg::TableViewDelegate,
      public std::enable_shared_from_this<PXTableViewArrayBasedAdapter<T>> {
 public:
  using Self = PXTableViewArrayBasedAdapter<T>;
  using Content = std::shared_ptr<std::vector<T>>;
  using CellBlock = std::function<std::shared_ptr<rg::TableViewCell>(Self&, rg::TableView&,
                                                                     const rg::IndexPath&)>;
  using RowsBlock = std::function<int(Self&, rg::TableView&, int)>;
  using SelectBlock = std::function<void(Self&, rg::TableView&, const rg::IndexPath&)>;
  using HeightBlock = std::function<double(Self&, rg::TableView&, const rg::IndexPath&)>;

  static std::shared_ptr<Self> make(std::shared_ptr<rg::TableView> table, Content content,
                                    std::string reuseId) {
    auto a = std::shared_ptr<Self>(new Self());
    a->target_ = table;
    a->content_ = content;
    a->reuseId_ = std::move(reuseId);
    // Bound to the array given here, kept by the closure.
    a->rows_ = [content](Self&, rg::TableView&, int) {
      return content ? static_cast<int>(content->size()) : 0;
    };
    return a;
  }

  ~PXTableViewArrayBasedAdapter() override {
    if (auto t = target_.lock(); t && bound_) {
      t->setDataSource({});
      t->setTableDelegate({});
    }
  }

  void setVTCellForRowAtIndexPath(CellBlock b) { cell_ = std::move(b); }
  void setVTNumberOfRowsInSection(RowsBlock b) { rows_ = std::move(b); }
  void setVTDidSelectRowAtIndexPath(SelectBlock b) { select_ = std::move(b); }
  void setVTHeightForRowAtIndexPath(HeightBlock b) { height_ = std::move(b); }

  const Content& content() const { return content_; }
  void setContent(Content c) { content_ = std::move(c); }
  const std::string& reuseId() const { return reuseId_; }
  std::shared_ptr<rg::TableView> tableView() const { return target_.lock(); }
  bool reload() const { return reload_; }
  bool isBound() const { return bound_; }

  void setTarget(const std::shared_ptr<rg::TableView>& table) {
    if (bound_)
      throw PXException("PXIllegalStateExeption",
                        "Cannot change target after adapter has benn applied");
    target_ = table;
  }
  void apply() {
    auto t = target_.lock();
    if (!t)
      throw PXException(
          "PXIllegalStateException",
          "No target to apply, use \"applyToTarget:\" or \"setTarget:\" to specify a target");
    applyToTarget(t);
  }
  void applyToTarget(const std::shared_ptr<rg::TableView>& table) {
    if (bound_)
      throw PXException("PXIllegalStateExcetion",
                        "Adapter <PXTableViewArrayBasedAdapter> has already bound to a target "
                        "<TableView>, cannot apply again");
    if (!cell_)
      throw PXException("PXIllegalStateException",
                        "The required method [tableView:cellForRowAtIndexPath:] with type "
                        "[@32@0:8@16@24] must be implemented");
    px_detail::attach(table, this->shared_from_this());
    target_ = table;
    table->setDataSource(
        std::static_pointer_cast<rg::TableViewDataSource>(this->shared_from_this()));
    table->setTableDelegate(
        std::static_pointer_cast<rg::TableViewDelegate>(this->shared_from_this()));
    if (reload_) table->reloadData();
    bound_ = true;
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
    auto t = target_.lock();
    return t ? t->dequeueReusableCellWithIdentifier(reuseId_) : nullptr;
  }

  // Data source and delegate.
  int numberOfRowsInSection(rg::TableView& t, int section) override {
    return rows_ ? rows_(*this, t, section) : 0;
  }
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView& t,
                                                           const rg::IndexPath& ip) override {
    return cell_ ? cell_(*this, t, ip) : nullptr;
  }
  double heightForRowAtIndexPath(rg::TableView& t, const rg::IndexPath& ip) override {
    return height_ ? height_(*this, t, ip) : -1;
  }
  void didSelectRowAtIndexPath(rg::TableView& t, const rg::IndexPath& ip) override {
    if (select_) select_(*this, t, ip);
  }

 private:
  PXTableViewArrayBasedAdapter() = default;
  std::weak_ptr<rg::TableView> target_;
  Content content_;
  std::string reuseId_;
  std::optional<rg::IndexPath> previousSelected_;
  bool reload_ = true, bound_ = false;
  CellBlock cell_;
  RowsBlock rows_;
  SelectBlock select_;
  HeightBlock height_;
};

// The alert adapter: button i runs closure i.
class PXAlertViewAdapter : public rg::AlertDelegate,
                           public std::enable_shared_from_this<PXAlertViewAdapter> {
 public:
  explicit PXAlertViewAdapter(std::vector<std::function<void()>> handlers)
      : handlers_(std::move(handlers)) {}
  void clickedButtonAtIndex(rg::Alert&, int index) override;
  void applyToTarget(const std::shared_ptr<rg::Alert>& alert);

 private:
  std::vector<std::function<void()>> handlers_;
  bool bound_ = false;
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
