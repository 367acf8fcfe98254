// The status line's text: the time left as the module counts it, with its
// source, the ASLEEP and STANDBY REQUESTED marks, the note of a SELECT that
// was no press, and thousands separators in the counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "status_panel.h"

namespace systemtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct LeftCase {
    int minutes;
    std::int64_t counted;
    const char *text;
};

class TimeLeft : public ::testing::TestWithParam<LeftCase> {};

TEST_P(TimeLeft, IsTheLimitLessTheSecondsCounted) {
    EXPECT_EQ(sim::timeLeftText(GetParam().minutes, GetParam().counted), GetParam().text);
}

// The limit is in minutes and the count in seconds: 30 minutes are 1,800 seconds, so 1,799 leaves
// 0:01, and 5,000 stays at 0:00 instead of going negative. Hours appear only when needed: 7,200
// less 3 gives 1:59:57. A limit of 0 has no time left to show, so the count itself is given.
INSTANTIATE_TEST_SUITE_P(Cases, TimeLeft,
                         ::testing::Values(LeftCase{30, 0, "30:00 left"}, LeftCase{30, 1, "29:59 left"},
                                           LeftCase{30, 1799, "0:01 left"}, LeftCase{30, 1800, "0:00 left"},
                                           LeftCase{30, 5000, "0:00 left"}, LeftCase{120, 3, "1:59:57 left"},
                                           LeftCase{0, 1234567, "1,234,567 s counted"}, LeftCase{0, 0, "0 s counted"}));

// A base each test copies and changes in one respect. 1,800 less 1,790 seconds gives the 0:10 left
// expected below, and countSource is left at its default, which reads as the model.
sim::Status status() {
    sim::Status s;
    s.micros = 3'723'000'000;
    s.speed = "600x";
    s.limitMinutes = 30;
    s.countedSeconds = 1790;
    s.standbyRequests = 62'090'397;
    s.note = "keys";
    return s;
}

TEST(StatusLine, ShowsTheCountsWithSeparatorsAndTheSourceOfTheCount) {
    auto rows = sim::panelRows(status());
    EXPECT_THAT(rows[0].text, HasSubstr("62,090,397 standby requests"));
    sim::Status one = status();
    one.standbyRequests = 1;
    // The leading space keeps a longer number that ends in 1 from matching.
    EXPECT_THAT(sim::panelRows(one)[0].text, HasSubstr(" 1 standby request"));
    EXPECT_THAT(sim::panelRows(one)[0].text, Not(HasSubstr("requests")));
    EXPECT_THAT(rows[1].text, HasSubstr("limit 30 Minutes  0:10 left (model)"));
    EXPECT_EQ(rows[2].text, "keys");
    sim::Status module = status();
    module.countSource = sim::CountSource::Module;
    EXPECT_THAT(sim::panelRows(module)[1].text, HasSubstr("0:10 left (module's count)"));
}

TEST(StatusLine, MarksSleepAndStandbyAndNotesASelectThatWasNoPress) {
    sim::Status asleep = status();
    asleep.asleep = true;
    asleep.wakeKey = "Backspace";
    auto rows = sim::panelRows(asleep);
    // The mark is cut out of the row by its start and length, so this checks the position as well
    // as the text; the spaces around the word belong to the mark.
    EXPECT_EQ(rows[1].text.substr(rows[1].markStart, rows[1].markLength), " ASLEEP ");
    EXPECT_THAT(rows[1].text, HasSubstr("Backspace wakes it"));
    sim::Status standby = status();
    standby.standbyNow = true;
    rows = sim::panelRows(standby);
    EXPECT_EQ(rows[1].text.substr(rows[1].markStart, rows[1].markLength), " STANDBY REQUESTED ");
    sim::Status ignored = status();
    ignored.ignoredSelect = "SELECT with L held: no press";
    // The ignored SELECT takes the place of the usual note, keys, in the third row.
    EXPECT_EQ(sim::panelRows(ignored)[2].text, "SELECT with L held: no press");
}

}  // namespace
}  // namespace systemtest
