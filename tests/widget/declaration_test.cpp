/*
 * Checks the values the widget and its configuration intent declare, without drawing anything. The
 * widget's kind is read both from the object and from the configuration its body builds, since the
 * two have to agree. Response codes are converted from raw number to enum and back, and responses
 * are then built in three ways to see which code and activity each one ends up with.
 */
#include <QSet>

#include <gtest/gtest.h>

#include "LumarooGroupExtension/lumaroogroup.h"
#include "shared/intents.h"

namespace {

TEST(DeclarationTest, WidgetIsOfferedSmallMediumAndLargeUnderItsNameAndDescription)
{
    const LumarooGroup widget;
    EXPECT_EQ(widget.kind, QStringLiteral("LumarooGroup"));
    const platform::WidgetConfiguration config = widget.body();
    EXPECT_EQ(config.kind, QStringLiteral("LumarooGroup"));
    EXPECT_EQ(config.displayName, QStringLiteral("Lumaroo"));
    EXPECT_EQ(config.description, QStringLiteral("See your favourite images on your home screen."));
    using platform::WidgetFamily;
    EXPECT_EQ(config.families, (std::vector<WidgetFamily>{WidgetFamily::systemSmall,
                                                          WidgetFamily::systemMedium,
                                                          WidgetFamily::systemLarge}));
}

TEST(DeclarationTest, ResponseCodesAreTheSevenRawValues)
{
    // Each number has to survive the trip to the enum and back, so a code that maps to its
    // neighbour fails here.
    for (qint64 raw = 0; raw <= 6; ++raw) {
        const auto code = configurationIntentResponseCodeFromRaw(raw);
        ASSERT_TRUE(code.has_value()) << raw;
        EXPECT_EQ(rawValue(*code), raw);
    }
    // -1 and 7 lie just outside the range 0 to 6. The low 32 bits of 1 << 40 are all zero, so a
    // conversion that narrowed to 32 bits first would wrongly accept it as code 0.
    for (qint64 raw : {qint64(-1), qint64(7), qint64(1) << 40})
        EXPECT_FALSE(configurationIntentResponseCodeFromRaw(raw).has_value()) << raw;
    EXPECT_EQ(rawValue(ConfigurationIntentResponseCode::success), 4);
    // Success is put in twice, once by name and once from raw 4. Equality and hashing must agree
    // for the two to merge and leave 2 elements.
    const QSet<ConfigurationIntentResponseCode> set{ConfigurationIntentResponseCode::success,
                                                    *configurationIntentResponseCodeFromRaw(4),
                                                    ConfigurationIntentResponseCode::failure};
    EXPECT_EQ(set.size(), 2);
}

TEST(DeclarationTest, ResponseInitialisersSetTheCodeAndActivityAsDeclared)
{
    const platform::UserActivity activity{QStringLiteral("org.lumaroo.configure"),
                                          {{QStringLiteral("slot"), 3}}};
    const ConfigurationIntentResponse made(ConfigurationIntentResponseCode::success, activity);
    EXPECT_EQ(rawValue(made.code()), 4);
    ASSERT_TRUE(made.userActivity().has_value());
    EXPECT_EQ(*made.userActivity(), activity);

    const ConfigurationIntentResponse plain;
    EXPECT_EQ(rawValue(plain.code()), 0);
    EXPECT_FALSE(plain.userActivity().has_value());

    // The code is never read back from a coder.
    const ConfigurationIntentResponse decoded(platform::Coder{{{QStringLiteral("code"), 5}}});
    // 5 is a valid raw value, so getting 0 means the coder's value was ignored and not merely
    // rejected as out of range.
    EXPECT_EQ(rawValue(decoded.code()), 0);
}

} // namespace
