// The name a mistyped one is taken to mean: near misses find it, far ones
// find nothing, so that no message suggests a name nobody meant.
#include <gtest/gtest.h>

#include "read/NameSuggestion.h"

namespace {

TEST(NameSuggestion, NearMissesFindTheirNameAndFarOnesNone) {
  const std::vector<std::string> names = {"Age", "Sex", "Smoker", "HR", "HRBP", "LVFAILURE", "w0", "w1"};
  const struct {
    const char* typed;
    const char* meant;  // "" for none
  } cases[] = {
      {"age", "Age"},  // case alone, however short
      {"hr", "HR"},    // case before edits: "HRBP" is two away
      {"lvfailure", "LVFAILURE"},
      {"Smokr", "Smoker"},         // one dropped
      {"Smokerr", "Smoker"},       // one added
      {"Smoler", "Smoker"},        // one changed
      {"Smkoer", "Smoker"},        // neighbours swapped
      {"LVFAILUER", "LVFAILURE"},  // neighbours swapped
      {"LVFAILXR", "LVFAILURE"},   // two edits on a long name
      {"Agee", "Age"},             // one edit on three characters
      {"w2", ""},                  // one edit on two characters: any would do
      {"wet", ""},                 // two edits on three characters
      {"Smo", ""},                 // three away
      {"Weight", ""},
      {"", ""},
  };
  for (const auto& [typed, meant] : cases) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(closestName(typed, names), meant);
  }
  EXPECT_EQ(didYouMean("Smokr", names), "did you mean 'Smoker'?");
  EXPECT_EQ(didYouMean("Weight", names), "");
  // Of two at the same distance, the first.
  EXPECT_EQ(closestName("HRB", {"HRBP", "HRBX"}), "HRBP");
}

}  // namespace
