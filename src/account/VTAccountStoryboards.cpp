#include "src/account/VTAccountStoryboards.h"

#include "src/Utility/VTPlaceholderViewController.h"
#include "src/Utility/VTSectionStoryboard.h"

void VTRegisterAccountStoryboards() {
  VTDefineSectionStoryboard("VTUserStoryboard", "VTUserViewController",
                            VTPlaceholderViewController::factory("用户", true));
}
