#pragma once
// Shows an HTML text as wrapped paragraphs and pictures, top to bottom, with 8-point margins, in
// place of a web view. The HTML is read with libxml2's HTML parser (broken markup is recovered);
// nothing in it runs and nothing is fetched but the pictures of `img` elements with an http or
// https address, through the shared image loader. `script`, `style`, `iframe`, `object`, `embed`,
// `frame` and form controls are dropped with everything inside them. A `color` in the body's
// style attribute sets the text colour ("white", "#RRGGBB").
// Loading reports "finished" to the delegate on the main thread once the text is laid out and
// every picture has arrived or failed (a failed picture takes no room); never during the call.
// The view is transparent; its content height is that of everything shown plus the margins, and
// its own scrolling can be switched off (setScrollEnabled).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace rg::kits {

class WebTextView;

class WebTextViewDelegate {
 public:
  virtual ~WebTextViewDelegate() = default;
  virtual void webViewDidStartLoad(WebTextView&) {}
  virtual void webViewDidFinishLoad(WebTextView&) {}
};

struct WebTextBlock {
  enum class Kind { Text, Picture };
  Kind kind = Kind::Text;
  std::string text;  // a paragraph, white space collapsed; line breaks from `br`
  std::string src;   // a picture's address
  Size size;         // a picture's size from its width and height attributes (0: unknown)
  bool operator==(const WebTextBlock&) const = default;
};

class WebTextView : public ScrollView {
 public:
  static constexpr double kMargin = 8;
  static constexpr double kFontSize = 16;

  WebTextView();
  explicit WebTextView(const Rect& frame);
  ~WebTextView() override;

  void setDelegate(std::weak_ptr<WebTextViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<WebTextViewDelegate> delegate() const { return delegate_.lock(); }

  // Replaces what is shown. The base address is not used: relative addresses load nothing.
  void loadHTMLString(const std::string& html, const std::string& baseUrl = {});
  bool isLoading() const { return pendingPictures_ > 0 || finishPosted_; }
  // The blocks read from the last HTML, in order.
  const std::vector<WebTextBlock>& blocks() const { return blocks_; }
  // All the paragraphs' text, joined by newlines.
  std::string plainText() const;
  // Height of what is shown, margins included.
  double contentHeight() const { return contentHeight_; }

  Color textColor() const { return textColor_; }
  void setTextColor(Color c);

  // Reads the blocks of an HTML text (what loadHTMLString shows).
  static std::vector<WebTextBlock> parse(const std::string& html,
                                         std::optional<Color>* bodyColor = nullptr);

  void layoutSubviews() override;

 private:
  void rebuild();
  void relayout();
  void pictureDone();
  std::weak_ptr<WebTextViewDelegate> delegate_;
  std::vector<WebTextBlock> blocks_;
  std::vector<ViewPtr> blockViews_;
  std::vector<std::shared_ptr<void>> tasks_;
  Color textColor_ = Color::black();
  double contentHeight_ = 0;
  double laidOutWidth_ = -1;
  int pendingPictures_ = 0;
  bool finishPosted_ = false;
  uint64_t generation_ = 0;
};

}  // namespace rg::kits
