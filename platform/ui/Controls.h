#pragma once
// The smaller controls, one header each: switch, page control, activity indicator, segmented
// choice, search bar, picker view and date picker. Include the one you use; this header keeps
// older includes working.
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
