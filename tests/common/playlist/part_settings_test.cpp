// An item's settings row: the values a new item gets, the default-settings
// rule, and the "Time" text of a duration.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/playlist/part_settings.h"

namespace orbi::test {
namespace {

TEST(PartSettings, NewItemValues) {
  const PartRow row = PartRow::newItem("/music/a.wav");
  // The nine expected values follow slot order, so this array and the loop below both rely on
  // PartRow::Count being nine.
  const double expected[] = {0, 2, 0, 500, 100, 500, 500, 500, 100};
  for (int s = 0; s < PartRow::Count; ++s) {
    // ASSERT stops the test at the first empty slot, so the next line never dereferences an empty
    // optional.
    ASSERT_TRUE(row.slotValues[s].has_value()) << "slot " << s + 1;
    EXPECT_EQ(*row.slotValues[s], expected[s]) << "slot " << s + 1;
  }
  EXPECT_EQ(row.SourceText, "/music/a.wav");
  EXPECT_TRUE(row.hasDefaultSettings());
}

TEST(PartSettings, DefaultSettingsRule) {
  struct Case {
    const char* what;
    int slot;  // 1-based; 0 leaves the new-item row as it is
    std::optional<double> value;
    bool isDefault;
  } cases[] = {
      {"new item", 0, 0.0, true},
      {"dimension, effect and trajectory do not count", 1, 1.0, true},
      {"", 2, 0.0, true},
      {"", 3, 5.0, true},
      {"a real read from a file equals the integer", 4, 5e2, true},
      {"", 9, 100.0, true},
      {"ball speed moved", 4, 501.0, false},
      {"pitch off by a little", 5, 100.0000001, false},
      {"an empty slot counts 0", 6, std::nullopt, false},
      {"vertical", 8, 0.0, false},
      {"NaN is not a default", 7, std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    PartRow row = PartRow::newItem("x");
    // Each case starts from a fresh new-item row and changes at most one slot; slots 1 to 3 may
    // change without losing the default, while a moved value from slot 4 on, an empty slot or NaN
    // loses it.
    if (c.slot > 0) row.slotValues[c.slot - 1] = c.value;
    EXPECT_EQ(row.hasDefaultSettings(), c.isDefault) << c.what << " (slot " << c.slot << ")";
  }
  // A default-constructed row has every slot empty, and an empty slot counts as 0, so it cannot
  // match new-item values such as 500 in slot 4.
  EXPECT_FALSE(PartRow{}.hasDefaultSettings()) << "the empty row of an empty list";
}

TEST(PartSettings, DurationText) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {3725.4, "01:02:05"}, {59.6, "00:01:00"},  {0.4, "00:00:00"},   {187, "00:03:07"},
      {2.5, "00:00:02"},    {3.5, "00:00:04"},   {3599.5, "01:00:00"}, {360000, "100:00:00"},
      {0, "00:00:00"},      {-1, "00:00:00"},    {std::nan(""), "00:00:00"},
  };
  // Seconds round to the nearest whole second with halves going to the even one (2.5 gives 2, 3.5
  // gives 4), hours grow past two digits, and zero, negative or NaN input gives all zeros.
  for (const Case& c : cases) EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds << " s";
}

}  // namespace
}  // namespace orbi::test
