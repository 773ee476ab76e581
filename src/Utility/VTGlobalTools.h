#pragma once
// Text measurement for layout; the null placeholder and the machine identifier.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "src/Utility/VTBinding.h"

class VTGlobalTools {
 public:
  // Height a fresh text view (default font and insets) needs to show the text at that width.
  static double textViewHeightForAttributedText(const std::string& text, double width);
  // Size of the text word-wrapped in the font within the bounds (the last visible line cut).
  static rg::Size text(const std::string& text, const rg::Font& font, rg::Size constrainedToSize);
  // Height of the view's text followed by a line break and a space, at the view's width.
  static double textViewHeightForTextView(const rg::TextView& textView);
  // Height of the label's text in its font, wrapped at the label's width less 80 points.
  static double labelHeightForLabel(const rg::Label& label);

  // Nothing for the null placeholder (`VTNil`, or a null value), else the object itself.
  template <class T>
  static std::shared_ptr<T> changeNSNullObjectToNil(const std::shared_ptr<T>& object) {
    return VTNil::isNil(std::static_pointer_cast<void>(object)) ? nullptr : object;
  }
  static std::optional<rg::Value> changeNSNullObjectToNil(const rg::Value& object);

  // The device identifier kept in the credential store under "MachineCode"; made (a random
  // UUID) and stored on first use. Empty when the store can be neither read nor written.
  static std::string getMachineUDID();
};
