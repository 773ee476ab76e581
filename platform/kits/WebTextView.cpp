/*
 * Turns an HTML text into text and picture blocks and shows them as a column of labels and image
 * views inside a scroll view. parse runs libxml2's HTML parser and walks the tree with Reader,
 * which collapses white space and cuts paragraphs at block elements. loadHTMLString stores the
 * blocks, builds one view per block with rebuild, and starts an image load for each http or https
 * picture. Each answered load calls pictureDone, and the last one lays out again and posts the
 * finish report. generation_ ties every callback to the load that started it, so a later load
 * silences earlier ones.
 */
#include "platform/kits/WebTextView.h"

#include <libxml/HTMLparser.h>

#include <cmath>
#include <cstring>
#include <set>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/net/ImageLoader.h"

namespace rg::kits {
namespace {

// Elements dropped with everything inside them: nothing here runs, embeds or asks for input.
const std::set<std::string> kDropped = {"script", "style",    "iframe", "object",   "embed",
                                        "frame",  "frameset", "applet", "noscript", "head",
                                        "title",  "input",    "button", "select",   "textarea",
                                        "audio",  "video",    "canvas", "svg",      "template"};
// Elements that start and end a paragraph.
const std::set<std::string> kBlocks = {
    "p",      "div",    "h1", "h2",    "h3",         "h4",     "h5",  "h6",      "li",
    "ul",     "ol",     "tr", "table", "blockquote", "pre",    "hr",  "section", "article",
    "header", "footer", "dl", "dt",    "dd",         "center", "body"};

// Copies the attribute value and frees libxml's buffer; a missing attribute gives an empty string.
std::string attr(xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  if (!v) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

// Knows four colour names and #RRGGBB only; strtoul must consume all six hex digits, so "#FF8010"
// gives 255, 128, 16 while a trailing non-hex character gives nothing.
std::optional<Color> parseColor(std::string v) {
  v = text::lower(text::trim(v));
  if (v == "white") return Color::white();
  if (v == "black") return Color::black();
  if (v == "red") return Color::red();
  if (v == "gray" || v == "grey") return Color::gray();
  if (v.size() == 7 && v[0] == '#') {
    char* end = nullptr;
    unsigned long rgb = std::strtoul(v.c_str() + 1, &end, 16);
    if (end && *end == '\0') return Color::rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  }
  return std::nullopt;
}

// The value of `color` in a style attribute ("color:white; font-size:12px").
std::optional<Color> styleColor(const std::string& style) {
  // Takes the first declaration whose property, trimmed and lower-cased, is color; declarations
  // without a colon are skipped.
  for (auto& decl : text::split(style, ";")) {
    auto colon = decl.find(':');
    if (colon == std::string::npos) continue;
    if (text::lower(text::trim(decl.substr(0, colon))) == "color")
      return parseColor(decl.substr(colon + 1));
  }
  return std::nullopt;
}

// Sizes outside the open range 0 to 10000 count as 0, which the layout treats as unknown.
double number(const std::string& s) {
  double v = text::doubleValue(s);
  return v > 0 && v < 10000 ? v : 0;
}

// Gathers the current paragraph while walking the tree; blocks grows in document order and
// bodyColor keeps the first body style colour found.
struct Reader {
  std::vector<WebTextBlock> blocks;
  std::string paragraph;
  std::optional<Color> bodyColor;
  bool pendingSpace = false;

  // A paragraph that is only white space leaves no block. Clearing pendingSpace keeps the next
  // paragraph from starting with a space.
  void flush() {
    std::string t = text::trim(paragraph);
    if (!t.empty()) blocks.push_back({WebTextBlock::Kind::Text, t, {}, {}});
    paragraph.clear();
    pendingSpace = false;
  }
  // Any run of white space becomes one space, written only before the next visible character and
  // never at a paragraph start or right after a br newline: "第一段  文字" becomes "第一段 文字".
  void addText(const char* s) {
    for (const char* p = s; *p; ++p) {
      char c = *p;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        pendingSpace = true;
        continue;
      }
      if (pendingSpace && !paragraph.empty() && paragraph.back() != '\n') paragraph += ' ';
      pendingSpace = false;
      paragraph += c;
    }
  }
  void walk(xmlNode* node) {
    for (xmlNode* n = node; n; n = n->next) {
      if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        if (n->content) addText(reinterpret_cast<const char*>(n->content));
        continue;
      }
      if (n->type != XML_ELEMENT_NODE) continue;
      std::string name = text::lower(reinterpret_cast<const char*>(n->name));
      // Dropped elements lose their children too, since walk never recurses into them.
      if (kDropped.count(name)) continue;
      // A br adds a newline and cancels pending white space, so the next line does not begin with
      // a space.
      if (name == "br") {
        paragraph += '\n';
        pendingSpace = false;
        continue;
      }
      // A picture always stands alone: the text before it is flushed first. An img with no src
      // leaves no block.
      if (name == "img") {
        flush();
        std::string src = text::trim(attr(n, "src"));
        if (!src.empty())
          blocks.push_back({WebTextBlock::Kind::Picture,
                            {},
                            src,
                            {number(attr(n, "width")), number(attr(n, "height"))}});
        continue;
      }
      // Only the first body element's style colour counts.
      if (name == "body" && !bodyColor) bodyColor = styleColor(attr(n, "style"));
      bool block = kBlocks.count(name) > 0;
      // Flushing before and after the children makes a block element's text its own paragraph, and
      // text after it starts a new one.
      if (block) flush();
      walk(n->children);
      if (block) flush();
    }
  }
};

// Case-insensitive prefix test; rfind at position 0 only matches at the start.
bool loadable(const std::string& src) {
  std::string l = text::lower(src);
  return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

}  // namespace

WebTextView::WebTextView() : WebTextView(Rect{}) {}

// Transparent, so whatever lies behind the view shows between blocks.
WebTextView::WebTextView(const Rect& frame) : ScrollView(frame) {
  setBackgroundColor(Color::clear());
  setOpaque(false);
}

WebTextView::~WebTextView() = default;

std::vector<WebTextBlock> WebTextView::parse(const std::string& html,
                                             std::optional<Color>* bodyColor) {
  // A null bodyColor skips the colour report; an empty or unparsable text gives no blocks and no
  // colour.
  Reader r;
  if (!html.empty()) {
    // No network, no error output; broken markup is recovered rather than refused.
    htmlDocPtr doc = htmlReadMemory(
        html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (doc) {
      r.walk(doc->children);
      // The last paragraph has no closing element to flush it.
      r.flush();
      xmlFreeDoc(doc);
    }
  }
  if (bodyColor) *bodyColor = r.bodyColor;
  return r.blocks;
}

std::string WebTextView::plainText() const {
  std::string out;
  for (auto& b : blocks_)
    if (b.kind == WebTextBlock::Kind::Text) {
      if (!out.empty()) out += '\n';
      out += b.text;
    }
  return out;
}

// Only labels take the colour; image views are skipped by the cast.
void WebTextView::setTextColor(Color c) {
  textColor_ = c;
  for (auto& v : blockViews_)
    if (auto l = std::dynamic_pointer_cast<Label>(v)) l->setTextColor(c);
}

void WebTextView::loadHTMLString(const std::string& html, const std::string& /*baseUrl*/) {
  RG_ASSERT_MAIN_THREAD();
  // Bumping the generation first makes callbacks of the previous load drop themselves.
  ++generation_;
  // Loads still running for the previous HTML are cancelled; the stored tasks are cast back to
  // net::HttpTask for that.
  for (auto& t : tasks_) std::static_pointer_cast<net::HttpTask>(t)->cancel();
  tasks_.clear();
  std::optional<Color> color;
  blocks_ = parse(html, &color);
  // A body colour in the HTML replaces the current text colour before the labels are made; without
  // one the colour stays.
  if (color) textColor_ = *color;
  if (auto d = delegate_.lock()) d->webViewDidStartLoad(*this);
  rebuild();
  pendingPictures_ = 0;
  const uint64_t generation = generation_;
  // Callbacks hold the view weakly, so a pending load does not keep a discarded view alive.
  std::weak_ptr<View> weak = shared_from_this();
  for (size_t i = 0; i < blocks_.size(); ++i) {
    // blockViews_ has one view per block at the same index, so a picture block's view is its
    // ImageView. Relative and other addresses are skipped and never counted.
    if (blocks_[i].kind != WebTextBlock::Kind::Picture || !loadable(blocks_[i].src)) continue;
    ++pendingPictures_;
    auto view = std::static_pointer_cast<ImageView>(blockViews_[i]);
    auto task = net::ImageLoader::shared().load(
        blocks_[i].src, {}, [weak, view, generation](std::shared_ptr<Bitmap> bitmap, OptError) {
          auto self = std::static_pointer_cast<WebTextView>(weak.lock());
          if (!self || self->generation_ != generation) return;
          if (bitmap) view->setImage(Image::fromBitmap(bitmap, 1.0));
          self->pictureDone();
        });
    if (task) tasks_.push_back(task);
  }
  // With no picture to wait for, the count is set to 1 so pictureDone's decrement reaches 0 and
  // the usual layout and posted finish still happen.
  if (pendingPictures_ == 0) {
    pendingPictures_ = 1;
    pictureDone();
  }
}

void WebTextView::pictureDone() {
  // Each answered picture counts down; only the last one goes on.
  if (--pendingPictures_ > 0) return;
  // Laid out before finishPosted_ is set; with no pictures pending, a picture that got no image
  // takes no room.
  relayout();
  // Finished is reported on a later turn of the main loop, never inside loadHTMLString.
  finishPosted_ = true;
  const uint64_t generation = generation_;
  std::weak_ptr<View> weak = shared_from_this();
  // The posted report checks the generation again: a newer load in between means this finish is
  // never reported.
  RunLoop::main().post([weak, generation] {
    auto self = std::static_pointer_cast<WebTextView>(weak.lock());
    if (!self || self->generation_ != generation) return;
    self->finishPosted_ = false;
    if (auto d = self->delegate_.lock()) d->webViewDidFinishLoad(*self);
  });
}

void WebTextView::rebuild() {
  // Old views are removed before new ones are made, keeping blockViews_ index-aligned with
  // blocks_.
  for (auto& v : blockViews_) v->removeFromSuperview();
  blockViews_.clear();
  for (auto& b : blocks_) {
    if (b.kind == WebTextBlock::Kind::Text) {
      auto label = std::make_shared<Label>();
      label->setText(b.text);
      label->setFont(Font::systemFont(kFontSize));
      label->setTextColor(textColor_);
      label->setNumberOfLines(0);
      label->setLineBreakMode(LineBreakMode::WordWrap);
      label->setBackgroundColor(Color::clear());
      blockViews_.push_back(label);
    } else {
      auto image = std::make_shared<ImageView>();
      image->setContentMode(ContentMode::ScaleAspectFit);
      blockViews_.push_back(image);
    }
    addSubview(blockViews_.back());
  }
  relayout();
}

void WebTextView::relayout() {
  // Blocks fill the width less a margin on each side, never below zero.
  const double width = std::max(0.0, bounds().width() - 2 * kMargin);
  // Remembered so layoutSubviews lays out again only when the width changes.
  laidOutWidth_ = bounds().width();
  double y = kMargin;
  for (size_t i = 0; i < blockViews_.size(); ++i) {
    auto& v = blockViews_[i];
    Size size;
    if (auto image = std::dynamic_pointer_cast<ImageView>(v)) {
      // A loaded image's size wins over the declared one. A 600 x 300 picture in a 320-point view
      // gets w = 304 and height round(300 × 304 / 600) = 152; narrower pictures keep their size.
      Size natural = image->image() ? image->image()->size() : blocks_[i].size;
      if (natural.width > 0 && natural.height > 0) {
        double w = std::min(natural.width, width);
        size = {w, std::round(natural.height * w / natural.width)};
      }
      if (!image->image() && !isLoading()) size = {};  // failed or never loaded: no room
    } else {
      // Labels are measured at the column width with an effectively unbounded height, rounded up
      // to whole points.
      size = {width, std::ceil(v->sizeThatFits({width, 1e6}).height)};
    }
    v->setFrame(Rect{kMargin, y, size.width, size.height});
    // Zero-height blocks add neither height nor margin, so a picture without room leaves no gap.
    if (size.height > 0) y += size.height + kMargin;
  }
  // y already includes the margin after the last block; with no views the height is 0.
  contentHeight_ = blockViews_.empty() ? 0 : y;
  setContentSize({bounds().width(), contentHeight_});
}

void WebTextView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // A width change rewraps the labels and rescales the pictures; other layout passes leave the
  // frames alone.
  if (bounds().width() != laidOutWidth_) relayout();
}

}  // namespace rg::kits
