#include "src/content/VTContentStoryboards.h"

#include "platform/ui/Storyboard.h"
#include "src/Utility/VTPlaceholderViewController.h"
#include "src/Utility/VTSectionStoryboard.h"

void VTRegisterContentStoryboards() {
  VTDefineSectionStoryboard("VTTheaterStoryboard", "VTTheaterViewController",
                            VTPlaceholderViewController::factory("院线", true));
  VTDefineSectionStoryboard("VTMoreStoryboard", "VTMoreViewController",
                            VTPlaceholderViewController::factory("更多", true))
      .addScreen("VTEventDetailViewController",
                 VTPlaceholderViewController::factory("活动详情", false));
}
