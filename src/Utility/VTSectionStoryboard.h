#pragma once
// A section storyboard ("VTFilmStoryboard", …): its initial screen is a navigation controller
// around the section's root screen. The subsystem that owns the section calls this once from its
// storyboard registration.
#include <string>

#include "platform/ui/Storyboard.h"

rg::Storyboard& VTDefineSectionStoryboard(const std::string& name,
                                          const std::string& rootIdentifier,
                                          rg::Storyboard::Factory root);
