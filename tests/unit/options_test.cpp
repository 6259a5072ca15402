// Option lookups, flags and delimiter tables.
#include <gtest/gtest.h>

#include "core/options.h"

namespace {
// Switches is shared by the whole test program, so each test that fills it does so through a
// guard. The destructor empties it, also when a failed ASSERT leaves the test early, and so no
// entries reach the next test. It does not bring back earlier contents.
struct SwitchesGuard {
    explicit SwitchesGuard(std::vector<std::string> s) { Switches = std::move(s); }
    ~SwitchesGuard() { Switches.clear(); }
};
}  // namespace

TEST(Lookup, FirstOccurrenceWins) {
    SwitchesGuard g({"-out", "a", "-out", "b"});
    EXPECT_EQ(lookup("-out").value(), "a");
}

// With no entry after it, the name has no value to give, and the result is the same as for a name
// that does not occur at all.
TEST(Lookup, NameAsLastEntryIsNotGiven) {
    SwitchesGuard g({"-file", "x", "-out"});
    EXPECT_FALSE(lookup("-out").has_value());
    EXPECT_FALSE(lookup("-beg").has_value());
}

TEST(Lookup, NameCollectedAsAValueIsFound) {
    // -file -out x: the value of -file is "-out", and -out is found at that position
    SwitchesGuard g({"-file", "-out", "-out", "x"});
    EXPECT_EQ(lookup("-file").value(), "-out");
    // The search looks at every entry, not at every second one. It meets "-out" first at index 1,
    // where it is the value of -file, and so returns index 2, "-out", and never reaches "x".
    EXPECT_EQ(lookup("-out").value(), "-out");
}

TEST(Lookup, EmptyValueIsGivenOnlyForTheStandardLookup) {
    SwitchesGuard g({"-out", ""});
    // This is an ASSERT because value() on an empty optional would throw.
    ASSERT_TRUE(lookup("-out").has_value());
    EXPECT_EQ(lookup("-out").value(), "");
    EXPECT_FALSE(lookupNonEmpty("-out", kPathCap).has_value());
}

TEST(Lookup, NonEmptyAcceptsValuesUpToItsCapacity) {
    // The capacity is inclusive: a value of exactly kShortCap characters is returned whole, and
    // one character more ends the program in the test below.
    std::string atCap(kShortCap, '7');
    SwitchesGuard g({"-beg", atCap});
    EXPECT_EQ(lookupNonEmpty("-beg", kShortCap).value(), atCap);
}

TEST(LookupDeathTest, NonEmptyRefusesValuesBeyondItsCapacity) {
    SwitchesGuard g({"-beg", std::string(kShortCap + 1, '7')});
    // The refusal ends the process with status 1, so the call runs in a child process and the
    // other tests go on.
    EXPECT_EXIT(lookupNonEmpty("-beg", kShortCap), testing::ExitedWithCode(1), "");
}

// The default stands in only for an option that was not given. One given with unreadable text
// yields 0, so "abc" with default 5 is 0 and not 5.
TEST(NumericOptions, InvalidTextReadsAsZeroAndMissingTakesTheDefault) {
    EXPECT_EQ(intOption(std::string_view("2.0"), 5), 0);
    EXPECT_EQ(intOption(std::string_view("abc"), 5), 0);
    EXPECT_EQ(intOption(std::nullopt, 5), 5);
    EXPECT_EQ(floatOption(std::string_view("1e-3"), 0.5), 0.001);
    EXPECT_EQ(floatOption(std::string_view("x"), 0.5), 0.0);
    EXPECT_EQ(floatOption(std::nullopt, 0.5), 0.5);
}

// Without a list only the exact text "yes" counts. A caller that accepts other spellings has to
// name each one, as case is not ignored.
TEST(Flags, OnlyAcceptedValuesTurnAFlagOn) {
    EXPECT_TRUE(flagOption(std::string_view("yes")));
    for (const char* v : {"Yes", "YES", "y", "true", "no", ""}) EXPECT_FALSE(flagOption(std::string_view(v))) << v;
    EXPECT_FALSE(flagOption(std::nullopt));
    EXPECT_TRUE(flagOption(std::string_view("Yes"), {"yes", "Yes"}));
    EXPECT_TRUE(flagOption(std::string_view("YES"), {"yes", "YES"}));
}

TEST(Delimiters, Tables) {
    const struct {
        const char* name;
        DelimTable table;
        // Empty when the table does not know the name, which differs from a name that gives some
        // delimiter.
        std::optional<std::string> want;
    } kCases[] = {
        {"tab", DelimTable::Short, "\t"},     {"space", DelimTable::Short, " "},
        {"comma", DelimTable::Short, ","},    {"semicolon", DelimTable::Short, ";"},
        {"colon", DelimTable::Short, ":"},    {"bslash", DelimTable::Short, std::nullopt},
        {"dash", DelimTable::Short, std::nullopt}, {"bslash", DelimTable::Full, "\\"},
        {"slash", DelimTable::Full, "/"},     {"dash", DelimTable::Full, "-"},
        {"quote", DelimTable::Full, "\""},    {"squote", DelimTable::Full, "'"},
        {"slash", DelimTable::Swapped, "\\"}, {"bslash", DelimTable::Swapped, "/"},
        {"tab", DelimTable::Swapped, "\t"},   {"Tab", DelimTable::Full, std::nullopt},
        {"|", DelimTable::Full, std::nullopt},
    };
    for (const auto& c : kCases) EXPECT_EQ(delimFromTable(c.name, c.table), c.want) << c.name;
}

// The two fallbacks differ for an unknown name: delimOrLiteral hands back the name itself, so "|"
// works as a delimiter, while delimOrTab gives a tab.
TEST(Delimiters, Fallbacks) {
    EXPECT_EQ(delimOrLiteral("bslash", DelimTable::Short), "bslash");
    EXPECT_EQ(delimOrLiteral("bslash", DelimTable::Full), "\\");
    EXPECT_EQ(delimOrLiteral("|", DelimTable::Full), "|");
    EXPECT_EQ(delimOrTab("|", DelimTable::Swapped), "\t");
    EXPECT_EQ(delimOrTab("comma", DelimTable::Swapped), ",");
}

TEST(OutputNames, DefaultAppendsOut) { EXPECT_EQ(defaultOutName("data.txt"), "data.txt.out"); }
