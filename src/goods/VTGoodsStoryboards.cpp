#include "src/goods/VTGoodsStoryboards.h"

#include "platform/ui/Storyboard.h"

void VTRegisterGoodsStoryboards() { rg::Storyboard::define("VTGoodsStoryboard"); }
