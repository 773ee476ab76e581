#include "src/Utility/PXAdapterBase.h"

#include <gtest/gtest.h>

namespace {

const PXProtocol kPicker{"PXPickerDelegate",
                         {{"picker:titleForRow:", "@28@0:8@16i24", true},
                          {"picker:didSelectRow:", "v28@0:8@16i24", false}}};

struct Picker {
  std::string name = "p";
};

std::function<std::string(PXAdapterBase&, Picker&, int)> title() {
  return [](PXAdapterBase& a, Picker& p, int row) {
    return p.name + std::to_string(row) + (a.isBound() ? "+" : "-");
  };
}

TEST(PXAdapterBase, BoundClosuresAnswerWithTheAdapterFirst) {
  auto adapter = std::make_shared<PXAdapterBase>(std::vector<PXProtocol>{kPicker});
  adapter->bindBlock(title(), "picker:titleForRow:");
  int selected = -1;
  adapter->bindBlock(std::function<void(PXAdapterBase&, Picker&, int)>(
                         [&](PXAdapterBase&, Picker&, int row) { selected = row; }),
                     "picker:didSelectRow:");
  EXPECT_EQ(adapter->blockImpSels(),
            (std::set<std::string>{"picker:didSelectRow:", "picker:titleForRow:"}));
  auto picker = std::make_shared<Picker>();
  adapter->applyToTarget(picker);
  EXPECT_EQ(adapter->target(), picker);
  EXPECT_EQ((adapter->perform<std::string, Picker&, int>("picker:titleForRow:", *picker, 3)),
            "p3+");
  adapter->perform<void, Picker&, int>("picker:didSelectRow:", *picker, 5);
  EXPECT_EQ(selected, 5);
  // Binding again replaces; a method nothing answers gives a zero result.
  adapter->bindBlock(std::function<std::string(PXAdapterBase&, Picker&, int)>(
                         [](PXAdapterBase&, Picker&, int) { return std::string("again"); }),
                     "picker:titleForRow:");
  EXPECT_EQ((adapter->perform<std::string, Picker&, int>("picker:titleForRow:", *picker, 0)),
            "again");
  EXPECT_EQ((adapter->perform<int>("unbound:")), 0);
  EXPECT_THROW((adapter->perform<int, Picker&, int>("picker:titleForRow:", *picker, 0)),
               PXException);
  // The target keeps its adapter alive.
  std::weak_ptr<PXAdapterBase> weak = adapter;
  adapter.reset();
  EXPECT_FALSE(weak.expired());
  picker.reset();
  auto other = std::make_shared<Picker>();
  px_detail::attach(other, nullptr);  // a later attachment sweeps the one whose target is gone
  EXPECT_TRUE(weak.expired());
}

TEST(PXAdapterBase, MisuseRaisesTheNamedExceptions) {
  auto expectThrow = [](const char* what, const std::function<void()>& f, const std::string& name,
                        const std::string& reasonPart) {
    try {
      f();
      ADD_FAILURE() << what << ": nothing raised";
    } catch (const PXException& e) {
      EXPECT_EQ(e.name(), name) << what;
      EXPECT_NE(std::string(e.what()).find(reasonPart), std::string::npos)
          << what << ": " << e.what();
    }
  };
  auto picker = std::make_shared<Picker>();
  expectThrow(
      "unknown selector",
      [] { PXAdapterBase({kPicker}).bindBlock(title(), "tableView:cellForRowAtIndexPath:"); },
      "PXIllegalArgumentException",
      "selector <tableView:cellForRowAtIndexPath:> cannot find in protocols");
  expectThrow(
      "empty protocol set",
      [] { PXAdapterBase(std::vector<PXProtocol>{}).bindBlock(title(), "x:"); },
      "PXIllegalArgumentException", "cannot find in protocols");
  expectThrow(
      "no target", [] { std::make_shared<PXAdapterBase>()->apply(); }, "PXIllegalStateException",
      "No target to apply");
  expectThrow(
      "required method missing",
      [&] {
        std::make_shared<PXAdapterBase>(std::vector<PXProtocol>{kPicker})->applyToTarget(picker);
      },
      "PXIllegalStateException",
      "The required method [picker:titleForRow:] with type [@28@0:8@16i24]");
  auto applied = std::make_shared<PXAdapterBase>(std::vector<PXProtocol>{kPicker});
  applied->bindBlock(title(), "picker:titleForRow:");
  applied->setTarget(picker);
  applied->apply();
  expectThrow(
      "applied twice", [&] { applied->applyToTarget(picker); }, "PXIllegalStateExcetion",
      "cannot apply again");
  expectThrow(
      "target changed", [&] { applied->setTarget(std::make_shared<Picker>()); },
      "PXIllegalStateExeption", "Cannot change target");
  // A plain adapter has no protocols: binding is ignored, nothing raised.
  PXAdapterBase plain;
  plain.bindBlock(title(), "anything:");
  EXPECT_TRUE(plain.blockImpSels().empty());
}

}  // namespace
