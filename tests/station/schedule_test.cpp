/*
 * Checks the two rules behind the reading schedule: whether a time of day falls on the grid given
 * by an interval in minutes and a start hour, and what a settings field keeps of the text typed
 * into it. Both rules read numbers from text in the default QLocale, so the tests set that locale
 * before their first call.
 */
#include <QLocale>
#include <gtest/gtest.h>

#include "station/Schedule.h"

using station::EnRejilla;
using station::ValidaCampo;

namespace {

struct GridCase {
    const char* name;
    const char* cada;
    const char* desde;
    int hour;
    int minute;
    bool due;
};

// A row is due when m = (hour - desde) * 60 + minute is a multiple of cada. 9:45 from 6 gives 225
// = 15 * 15, and 2:30 from 6.5 gives -240 = -4 * 60, so the grid also runs backwards from the
// start hour. 5:54 from 6 gives -6, which leaves a remainder with 7.
const GridCase kGrid[] = {
    {"every 15 from 6: on the quarter", "15", "6", 9, 45, true},
    {"every 15 from 6: top of an hour before the start", "15", "6", 3, 0, true},
    {"every 15 from 6: minute 7", "15", "6", 9, 7, false},
    {"every 15 from 6: minute 30", "15", "6", 23, 30, true},
    {"hourly from 6.5: half past", "60", "6.5", 7, 30, true},
    {"hourly from 6.5: half past before the start", "60", "6.5", 2, 30, true},
    {"hourly from 6.5: on the hour", "60", "6.5", 7, 0, false},
    {"daily from 6: 06:00", "1440", "6", 6, 0, true},
    {"daily from 6: 06:01", "1440", "6", 6, 1, false},
    {"daily from 6: 18:00", "1440", "6", 18, 0, false},
    {"daily from 6: midnight", "1440", "6", 0, 0, false},
    {"every minute", "1", "0", 13, 37, true},
    {"every minute with a start hour", "1", "6.5", 1, 1, true},
    // m = (6 - 6.125) * 60 + 1 = -6.5, rounded to -6 (tie to even): due; away from zero would give -7.
    {"m rounds half to even", "2", "6.125", 6, 1, true},
    // The divisor 2.5 rounds to 2 and 3.5 to 4.
    {"divisor 2.5 rounds to 2", "2.5", "6", 6, 2, true},
    {"divisor 3.5 rounds to 4", "3.5", "6", 6, 3, false},
    {"divisor 3.5 rounds to 4, on the grid", "3.5", "6", 6, 4, true},
    {"before the start hour a negative remainder is not 0", "7", "6", 5, 54, false},
    {"before the start hour on the grid", "7", "6", 5, 53, true},
    // Values from Lector.ini that the fields would never accept.
    {"interval rounding to 0 counts as 1", "0.4", "6", 10, 11, true},
    {"interval that is not a number counts as 1", "abc", "6", 10, 11, true},
    {"start hour that is not a number counts as 0", "15", "x", 10, 15, true},
    {"start hour that is not a number counts as 0, off grid", "15", "x", 10, 16, false},
    {"huge interval does not overflow", "1e300", "0", 0, 0, true},
    {"huge interval off the start", "1e300", "0", 0, 1, false},
};

class GridRule : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridRule, DecidesWhetherACycleIsDue)
{
    const GridCase& c = GetParam();
    QLocale::setDefault(QLocale::c());
    // The 42 seconds show that only hour and minute decide.
    EXPECT_EQ(EnRejilla(QTime(c.hour, c.minute, 42), QString::fromLatin1(c.cada), QString::fromLatin1(c.desde)), c.due);
}

// GoogleTest takes only letters, digits and underscores here and wants unique names, so two rows
// must differ in more than punctuation.
INSTANTIATE_TEST_SUITE_P(Table, GridRule, ::testing::ValuesIn(kGrid), [](const auto& testCase) {
    std::string n = testCase.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

TEST(GridRule, ReadsNumbersInTheLocaleFormat)
{
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    EXPECT_TRUE(EnRejilla(QTime(7, 30), QStringLiteral("60"), QStringLiteral("6,5")));
    EXPECT_FALSE(EnRejilla(QTime(7, 0), QStringLiteral("60"), QStringLiteral("6,5")));
    // The default locale belongs to the whole process; left Spanish, it would change how later
    // tests read "6.5".
    QLocale::setDefault(QLocale::c());
}

struct FieldCase {
    const char* typed;
    double min;
    double max;
    const char* replacement;
    const char* kept;
};

TEST(FieldValidation, ReplacesWhatIsNotANumberInRange)
{
    QLocale::setDefault(QLocale::c());
    // Both bounds are inclusive, and a value outside them is replaced, not clamped: 23.95 becomes
    // "0", not "23.9". Accepted text comes back exactly as typed, so " 90" keeps its space.
    const FieldCase cases[] = {
        {"24", 0, 23.9, "0", "0"},    {"23.5", 0, 23.9, "0", "23.5"}, {"23.9", 0, 23.9, "0", "23.9"},
        {"23.95", 0, 23.9, "0", "0"}, {"-1", 0, 23.9, "0", "0"},      {"seis", 0, 23.9, "0", "0"},
        {"", 0, 23.9, "0", "0"},      {"0", 1, 1440, "1", "1"},       {"1441", 1, 1440, "1", "1"},
        {"90", 1, 1440, "1", "90"},   {" 90", 1, 1440, "1", " 90"},   {"1440", 1, 1440, "1", "1440"},
        {"x1", 1, 1440, "1", "1"},
    };
    for (const FieldCase& c : cases)
        EXPECT_EQ(ValidaCampo(QString::fromLatin1(c.typed), c.min, c.max, QString::fromLatin1(c.replacement)),
                  QString::fromLatin1(c.kept))
            << "typed \"" << c.typed << "\"";
}

} // namespace
