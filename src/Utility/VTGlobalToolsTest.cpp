/*
 * Checks VTGlobalTools' text measuring, its null-placeholder conversion and its machine
 * identifier. The measuring test starts the main run loop before any label or text view is built.
 * The identifier test installs fresh in-memory credential stores as the shared store, so each
 * store holds only what the identifier reads and writes, and it clears the shared store at the
 * end.
 */
#include "src/Utility/VTGlobalTools.h"

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/store/CredentialStore.h"
#include "platform/ui/TextMeasure.h"

namespace {

TEST(VTGlobalTools, MeasuresWrappedText) {
  rg::RunLoop::main();
  const std::string shortText = "一行";
  const std::string longText(300, 'w');
  const rg::Font font = rg::Font::systemFont(15);
  double line = rg::textmeasure::lineHeight(font);

  auto label = std::make_shared<rg::Label>();
  label->setFont(font);
  label->setFrame({{0, 0}, {300, 20}});
  label->setText(shortText);
  // A label of one short line in a 300-point frame gives the baseline that the two 60-character
  // words, which cannot share one line, must exceed.
  double one = VTGlobalTools::labelHeightForLabel(*label);
  label->setText(std::string(60, 'w') + " " + std::string(60, 'w'));
  double more = VTGlobalTools::labelHeightForLabel(*label);
  EXPECT_GT(one, 0);
  EXPECT_GT(more, one);  // wraps within 300 - 80 points

  auto view = std::make_shared<rg::TextView>(rg::Rect{{0, 0}, {280, 40}});
  view->setFont(font);
  view->setText(shortText);
  // The extra line break and space add one line.
  EXPECT_NEAR(VTGlobalTools::textViewHeightForTextView(*view), 2 * line, line / 2);

  EXPECT_GT(VTGlobalTools::textViewHeightForAttributedText(shortText, 280), 16);  // insets included
  EXPECT_GT(VTGlobalTools::textViewHeightForAttributedText(
                "a b c d e f g h i j k l m n o p q r s t u v w x y z", 60),
            VTGlobalTools::textViewHeightForAttributedText("a", 60));

  // The 300-character unbroken run cannot fit within 100 points by 2.5 lines, so these checks show
  // the size is capped by the bound rather than by the text.
  rg::Size bounded = VTGlobalTools::text(longText, font, {100, line * 2.5});
  EXPECT_LE(bounded.height, line * 2.5);
  EXPECT_LE(bounded.width, 100);
}

TEST(VTGlobalTools, NullPlaceholderBecomesNothing) {
  auto nil = VTNil::null();
  auto object = std::make_shared<int>(7);
  EXPECT_EQ(VTGlobalTools::changeNSNullObjectToNil(nil), nullptr);
  EXPECT_EQ(VTGlobalTools::changeNSNullObjectToNil(object), object);
  EXPECT_EQ(VTGlobalTools::changeNSNullObjectToNil(std::shared_ptr<int>()), nullptr);
  // An empty value is the only case dropped; an empty string, zero and an empty array are all
  // values and come back equal to the input.
  struct Case {
    rg::Value in;
    bool kept;
  } cases[] = {{rg::Value(), false},
               {rg::Value(""), true},
               {rg::Value(0), true},
               {rg::Value(rg::ValueArray{}), true}};
  for (const auto& c : cases) {
    auto out = VTGlobalTools::changeNSNullObjectToNil(c.in);
    EXPECT_EQ(out.has_value(), c.kept);
    if (out) EXPECT_EQ(*out, c.in);
  }
}

TEST(VTGlobalTools, MachineIdentifierIsMadeOnceAndKept) {
  auto store = rg::store::CredentialStore::makeInMemory();
  rg::store::CredentialStore::setShared(store);
  const std::string id = VTGlobalTools::getMachineUDID();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');  // a random UUID
  EXPECT_EQ(store->readText("MachineCode"), id);
  EXPECT_EQ(VTGlobalTools::getMachineUDID(), id);
  // Writing the key directly into the store shows that later calls read the store rather than a
  // value kept from the first call.
  store->write("MachineCode", std::string("KEPT-ID"));
  EXPECT_EQ(VTGlobalTools::getMachineUDID(), "KEPT-ID");
  auto other = rg::store::CredentialStore::makeInMemory();
  rg::store::CredentialStore::setShared(other);
  EXPECT_NE(VTGlobalTools::getMachineUDID(), "KEPT-ID");
  rg::store::CredentialStore::setShared(nullptr);
}

}  // namespace
