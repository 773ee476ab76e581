#pragma once
// A screen that adds nothing to the platform's view controller.
#include "platform/ui/ViewController.h"

class VTViewController : public rg::ViewController {};
