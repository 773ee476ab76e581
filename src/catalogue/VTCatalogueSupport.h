#pragma once
// Small pieces the catalogue screens share: the section menu of the main screen, page logging,
// pictures from addresses into views with a placeholder, and the current city.
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

namespace vtcatalogue {

// Shows or hides the main screen's section menu around `screen`'s navigation controller.
void showSectionMenu(const rg::ViewController& screen, bool animated);
void hideSectionMenu(const rg::ViewController& screen, bool animated);

void beginPage(const std::string& page);
void endPage(const std::string& page);

// The picture at `url` into the view, `placeholder` until it arrives; a failed load keeps the
// placeholder. A later request for the same view wins: an earlier answer is dropped (reused
// cells).
void loadImage(const std::shared_ptr<rg::ImageView>& view, const std::optional<std::string>& url,
               const std::string& placeholder);
// Pictures asked for by views and not yet arrived.
size_t pendingImageLoads();
// The same into a button's background for the normal state.
void loadBackgroundImage(const std::shared_ptr<rg::Button>& button,
                         const std::optional<std::string>& url, const std::string& placeholder);

// The stored current city, empty when none.
std::string currentCity();

}  // namespace vtcatalogue
