#include "src/membercard/VTMemberCardStoryboards.h"

#include "platform/ui/Storyboard.h"

void VTRegisterMemberCardStoryboards() { rg::Storyboard::define("VTMemberCardStoryboard"); }
