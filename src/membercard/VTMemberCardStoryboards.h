#pragma once
// "VTMemberCardStoryboard": the member-card screens, from the card list to opening, binding, top-up
// and records. Registered before the account screens, which open the card list.
void VTRegisterMemberCardStoryboards();
