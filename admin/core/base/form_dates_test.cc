// The administration's one form of days and times: what an operator may
// type, and what forms and lists show, so that a value shown is read back
// unchanged.
#include "admin/core/base/form_dates.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Each typed text goes through ParseFormDay and is compared as "null", its ISO text or "invalid".
// The invalid cases cover other date orders, days that do not exist, a three-digit day, a
// two-digit year, an hour without minutes, a one-digit minute, hour 24 and trailing characters.
TEST(FormDates, ReadsADayAsTypedWithOrWithoutATimeOfDay) {
  const struct {
    const char* typed;
    const char* read;  // ToIsoText; "null" or "invalid"
  } cases[] = {
      {"~", "null"},
      {"", "null"},
      {"  ", "null"},
      {"2026-12-05", "2026-12-05 00:00:00"},
      {"2026-12-5", "2026-12-05 00:00:00"},
      {"2026-1-5", "2026-01-05 00:00:00"},
      {" 2026-12-05 ", "2026-12-05 00:00:00"},
      {"2026-12-05 18:00", "2026-12-05 18:00:00"},
      {"2026-12-05 8:30", "2026-12-05 08:30:00"},
      {"2026-12-05 18:00:59", "2026-12-05 18:00:59"},
      {"16.12.2026", "invalid"},
      {"12/16/2026", "invalid"},
      {"2026-13-01", "invalid"},
      {"2026-02-30", "invalid"},
      {"2026-12-005", "invalid"},
      {"26-12-05", "invalid"},
      {"2026-12-05 18", "invalid"},
      {"2026-12-05 18:5", "invalid"},
      {"2026-12-05 24:00", "invalid"},
      {"2026-12-05x", "invalid"},
      {"lots", "invalid"},
  };
  for (const auto& c : cases) {
    const CDateTime read = ParseFormDay(c.typed);
    // IsNull is asked first. Only a value that is not null is told apart as valid, and printed
    // with its seconds, or invalid.
    const std::string shown = read.IsNull() ? "null" : read.IsValid() ? read.ToIsoText() : "invalid";
    EXPECT_EQ(shown, c.read) << '"' << c.typed << '"';
  }
}

// Plain times land on 1899-12-30. A text with "-" is read as a day with its time, so a day that
// does not exist is invalid here as well.
TEST(FormDates, ReadsATimeOfDayOnTheZeroDayOrWithTheDayItCarries) {
  const struct {
    const char* typed;
    const char* read;
  } cases[] = {
      {"~", "null"},         {"", "null"},
      {"08:30", "1899-12-30 08:30:00"}, {"8:30", "1899-12-30 08:30:00"},
      {"00:00", "1899-12-30 00:00:00"}, {"23:59:30", "1899-12-30 23:59:30"},
      {"8.30", "invalid"},   {"24:00", "invalid"},
      {"08:60", "invalid"},
      {"2026-12-05 08:30", "2026-12-05 08:30:00"}, {"2026-12-5 8:30:15", "2026-12-05 08:30:15"},
      {"2026-02-30 08:30", "invalid"}, {"08:30 2026-12-05", "invalid"},
  };
  for (const auto& c : cases) {
    const CDateTime read = ParseFormTime(c.typed);
    const std::string shown = read.IsNull() ? "null" : read.IsValid() ? read.ToIsoText() : "invalid";
    EXPECT_EQ(shown, c.read) << '"' << c.typed << '"';
  }
  // Midnight on the zero day has day number 0.0, the value VariantToText shows as empty.
  EXPECT_EQ(ParseFormTime("00:00").Days(), 0.0) << "midnight is the zero date itself";
}

// Checks what FormDayText and FormTimeText write, and that each text parses back to an equal
// value.
TEST(FormDates, ShowsWhatReadsBackUnchanged) {
  EXPECT_EQ(FormDayText(CDateTime::FromParts(2026, 12, 1)), "2026-12-01");
  // A day another program wrote with a time of day keeps it in the form.
  EXPECT_EQ(FormDayText(CDateTime::FromParts(2026, 12, 1, 18, 0)), "2026-12-01 18:00");
  EXPECT_EQ(FormDayText(CDateTime::FromParts(2026, 12, 1, 18, 0, 7)), "2026-12-01 18:00:07");
  EXPECT_EQ(FormTimeText(ParseFormTime("08:30")), "08:30");
  EXPECT_EQ(FormTimeText(ParseFormTime("00:00")), "00:00");
  // Zero seconds are dropped, 30 seconds are kept.
  EXPECT_EQ(FormTimeText(ParseFormTime("23:59:00")), "23:59");
  EXPECT_EQ(FormTimeText(ParseFormTime("23:59:30")), "23:59:30");
  EXPECT_EQ(FormDayText(CDateTime::Null()), "");
  // An unreadable time is invalid, so it shows as the empty text.
  EXPECT_EQ(FormTimeText(ParseFormTime("lots")), "");
  // A time another program stored with its day keeps the day, even at
  // midnight.
  EXPECT_EQ(FormTimeText(CDateTime::FromParts(2026, 5, 5, 17, 0)), "2026-05-05 17:00");
  // Midnight on a real day still shows its time, so that the text reads back as a time with a day.
  EXPECT_EQ(FormTimeText(CDateTime::FromParts(2026, 5, 5)), "2026-05-05 00:00");
  // Both values lie off the zero day, so the time pair keeps their days. Each must come back equal
  // through both the day pair and the time pair.
  for (const CDateTime& value : {CDateTime::FromParts(2026, 12, 1, 18, 0), CDateTime::FromParts(2099, 12, 31)}) {
    EXPECT_EQ(ParseFormDay(FormDayText(value)), value) << value.ToIsoText();
    EXPECT_EQ(ParseFormTime(FormTimeText(value)), value) << value.ToIsoText();
  }
}

}  // namespace
}  // namespace velmora
