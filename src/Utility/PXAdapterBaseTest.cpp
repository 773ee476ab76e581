/*
 * Tests PXAdapterBase: binding closures to selectors that its protocols declare, calling them
 * through perform with the adapter passed first, applying to a target, how long the adapter lives
 * once applied, the named exceptions raised on misuse, and subclasses that answer the platform's
 * table and alert calls through their own overrides. The tests share kPicker and the title()
 * closure factory, and each adapter is bound first and then applied.
 */
#include "src/Utility/PXAdapterBase.h"

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/TableView.h"

namespace {

// The third field marks a selector as required: with nothing bound to titleForRow, applying raises
// "required method", while didSelectRow may stay unbound.
const PXProtocol kPicker{"PXPickerDelegate",
                         {{"picker:titleForRow:", "@28@0:8@16i24", true},
                          {"picker:didSelectRow:", "v28@0:8@16i24", false}}};

// A bare target that does not derive from PXBindable, so the adapter cannot be stored among its
// bindings.
struct Picker {
  std::string name = "p";
};

// The answer joins the picker's name, the row and "+" or "-" for the adapter's bound state; for
// example, name "p", row 3 and an applied adapter give "p3+".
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
  // The set holds one entry per bound selector and is ordered, so comparing with a std::set does
  // not depend on the order of binding.
  EXPECT_EQ(adapter->blockImpSels(),
            (std::set<std::string>{"picker:didSelectRow:", "picker:titleForRow:"}));
  auto picker = std::make_shared<Picker>();
  // applyToTarget both sets the target and applies; the "p3+" below shows isBound() is true
  // afterwards.
  adapter->applyToTarget(picker);
  EXPECT_EQ(adapter->target(), picker);
  // The template lists the result type and then the argument types; the adapter itself is not
  // passed, because perform hands it to the closure first.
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
  // A selector with nothing bound gives a value-initialised result, here 0.
  EXPECT_EQ((adapter->perform<int>("unbound:")), 0);
  // The result type must match the bound closure's type exactly: an int request for a closure that
  // returns std::string raises.
  EXPECT_THROW((adapter->perform<int, Picker&, int>("picker:titleForRow:", *picker, 0)),
               PXException);
  // The target keeps its adapter alive.
  std::weak_ptr<PXAdapterBase> weak = adapter;
  // From here on, only the attachment to the picker keeps the adapter alive.
  adapter.reset();
  EXPECT_FALSE(weak.expired());
  picker.reset();
  auto other = std::make_shared<Picker>();
  // A target that carries no bindings: a later attachment sweeps the one whose target is gone.
  px_detail::attach(other, nullptr, nullptr);
  // The adapter goes only when the attach call runs its sweep; picker.reset() alone is not shown
  // to release it.
  EXPECT_TRUE(weak.expired());
}

TEST(PXAdapterBase, MisuseRaisesTheNamedExceptions) {
  // Checks the exact name() and that what() contains reasonPart; returning without a throw counts
  // as a failure.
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
  // An explicitly empty protocol list still validates bindings and refuses them, unlike the
  // default-constructed adapter at the end of this test.
  expectThrow(
      "empty protocol set",
      [] { PXAdapterBase(std::vector<PXProtocol>{}).bindBlock(title(), "x:"); },
      "PXIllegalArgumentException", "cannot find in protocols");
  expectThrow(
      "no target", [] { std::make_shared<PXAdapterBase>()->apply(); }, "PXIllegalStateException",
      "No target to apply");
  // Nothing is bound, so the required titleForRow selector is missing; the message names it with
  // its type encoding.
  expectThrow(
      "required method missing",
      [&] {
        std::make_shared<PXAdapterBase>(std::vector<PXProtocol>{kPicker})->applyToTarget(picker);
      },
      "PXIllegalStateException",
      "The required method [picker:titleForRow:] with type [@28@0:8@16i24]");
  // setTarget followed by apply is the two-step form of applyToTarget.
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
  // A default-constructed adapter drops the binding silently, so no selector is recorded.
  plain.bindBlock(title(), "anything:");
  EXPECT_TRUE(plain.blockImpSels().empty());
}

// Adapters that answer the platform's table and alert calls themselves, taking the base's
// connection.
struct TableAnswers : PXAdapterBase, rg::TableViewDataSource, rg::TableViewDelegate {
  // The empty protocol list gives no bound selectors; the calls are answered by the overrides
  // below instead.
  TableAnswers() : PXAdapterBase(std::vector<PXProtocol>{}) {}
  int numberOfRowsInSection(rg::TableView&, int) override { return 3; }
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override {
    // Each call builds a new cell with reuse id "Cell"; no reuse is tried.
    return std::make_shared<rg::TableViewCell>(rg::TableViewCellStyle::Default, "Cell");
  }
};
struct AlertAnswers : PXAdapterBase, rg::AlertDelegate {
  AlertAnswers() : PXAdapterBase(std::vector<PXProtocol>{}) {}
  void clickedButtonAtIndex(rg::Alert&, int index) override { clicked = index; }
  // Stays -1 until the alert reports a click.
  int clicked = -1;
};

// Applying connects the target to the adapter through the target's own data source and delegate
// setters, where it has them.
TEST(PXAdapterBase, ApplyingSetsTheTargetsDataSourceAndDelegate) {
  rg::RunLoop::main();
  auto table = std::make_shared<rg::TableView>(rg::Rect{0, 0, 320, 400});
  auto answers = std::make_shared<TableAnswers>();
  // Applying finds that the target has data source and delegate setters and hands the adapter to
  // both.
  answers->applyToTarget(table);
  EXPECT_EQ(table->dataSource(), std::static_pointer_cast<rg::TableViewDataSource>(answers));
  EXPECT_EQ(table->tableDelegate(), std::static_pointer_cast<rg::TableViewDelegate>(answers));
  // The table asks its data source, which is the adapter's override giving 3.
  EXPECT_EQ(table->numberOfRowsInSection(0), 3);

  auto alert = rg::Alert::make("t", "m", std::string("取消"), {"好"});
  auto listener = std::make_shared<AlertAnswers>();
  listener->applyToTarget(alert);
  alert->show();
  // Index 1 is the first non-cancel button; the click reaches the adapter's clickedButtonAtIndex.
  alert->dismissWithClickedButtonIndex(1, false);
  EXPECT_EQ(listener->clicked, 1);

  // A target without such setters is only kept as the target.
  auto picker = std::make_shared<Picker>();
  auto plain = std::make_shared<TableAnswers>();
  // Picker has no data source or delegate setters, so applying only records the target.
  plain->applyToTarget(picker);
  EXPECT_EQ(plain->target(), picker);

  // Another adapter applied to the table takes its place there.
  std::weak_ptr<TableAnswers> first = answers;
  // After this reset, only the table holds the first adapter.
  answers.reset();
  auto second = std::make_shared<TableAnswers>();
  second->applyToTarget(table);
  // Replacing the table's data source and delegate drops the table's last hold on the first
  // adapter.
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(table->dataSource(), std::static_pointer_cast<rg::TableViewDataSource>(second));
}

// A target that carries bindings keeps its adapter among them, under "__PXAdapterBase_BindKey__":
// the adapter goes with the target, with nothing else attached meanwhile.
TEST(PXAdapterBase, ATargetCarryingBindingsKeepsItsAdapterAmongThem) {
  // Adding PXBindable lets the adapter be kept among the target's bindings under
  // kPXAdapterBaseBindKey.
  struct BindablePicker : Picker, PXBindable {};
  auto adapter = std::make_shared<PXAdapterBase>(std::vector<PXProtocol>{kPicker});
  adapter->bindBlock(title(), "picker:titleForRow:");
  auto picker = std::make_shared<BindablePicker>();
  adapter->applyToTarget(picker);
  auto carried = picker->bindingForKeyAs<std::shared_ptr<void>>(kPXAdapterBaseBindKey);
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->get(), static_cast<void*>(adapter.get()));
  // The test's own copy would keep the adapter alive, so the expiry check below needs it dropped
  // first.
  carried.reset();
  std::weak_ptr<PXAdapterBase> weak = adapter;
  adapter.reset();
  EXPECT_FALSE(weak.expired());
  picker.reset();
  // Unlike the bare Picker, no later attachment or sweep is needed: the adapter goes with the
  // target.
  EXPECT_TRUE(weak.expired());
}

}  // namespace
