#pragma once
// "VTGoodsStoryboard": the concession catalogue, the goods checkout, the order lists and details,
// and the paid-goods screen.
void VTRegisterGoodsStoryboards();
