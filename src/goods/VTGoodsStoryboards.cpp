#include "src/goods/VTGoodsStoryboards.h"

#include "platform/ui/Storyboard.h"
#include "src/goods/VTGoodsViewController.h"

using namespace rg;

void VTRegisterGoodsStoryboards() {
  Storyboard& sb = Storyboard::define("VTGoodsStoryboard");
  sb.addScreen<VTGoodsViewController>("VTGoodsViewController");
  sb.setInitial("VTGoodsViewController");
}
