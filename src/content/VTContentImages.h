#pragma once
// Web pictures of the content screens: the placeholder (when given) at once, then the picture
// when it arrives. A view reused for another address meanwhile keeps the newer one.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "src/Utility/VTXMLDocument.h"

void VTSetImageWithURL(const std::shared_ptr<rg::ImageView>& imageView, const std::string& url,
                       const std::optional<std::string>& placeholder);
// A named picture (or none) in place of any web picture the view waits for (a reused row whose
// item has no picture address).
void VTSetImageNamed(const std::shared_ptr<rg::ImageView>& imageView,
                     const std::optional<std::string>& name);
// The address an image view last asked for ("" when none).
std::string VTImageURLOf(const rg::ImageView& imageView);
// How many image views the addresses are kept for: the views still alive that asked for one.
size_t VTImageViewsTracked();

// The colour under the shared background picture of the content screens (dark, so that their
// white texts stay legible where no picture is laid).
inline rg::Color VTContentBackgroundColor() { return rg::Color::rgb(38, 32, 44); }

// The text a key-path query found: a text as it is, an element's text content; nothing else.
std::optional<std::string> VTTextOf(const VTXMLValue& value);

// Tab screens of the operator home show the home's background through them: the shared
// background the screen base laid is taken away again.
void VTRemoveSharedBackground(rg::View& root);

// The more row of the paged lists (news, magazines): label 240 "查看更多" or, after a failed or
// empty page (state 3), "加载失败，点击重试！"; activity indicator 241 while a page is out.
std::shared_ptr<rg::TableViewCell> VTMakeMoreCell(const std::string& reuseIdentifier, double width);
void VTFillMoreCell(rg::TableViewCell& cell, int loadMoreDataStatus);
void VTStartMoreCell(rg::TableViewCell& cell);
