/*
 * Checks the list of server locations in three ways: finding a location in a free-form server
 * title, deriving the display name and flag path from the identifier, and the list as a whole.
 * Declaration order is part of the behaviour, since fromTitle returns the first location whose
 * display name occurs in the title. The last test therefore feeds every display name back through
 * the lookup.
 */
#include "domain/entities/vless_location.h"

#include "test_support.h"

#include <QSet>

namespace {

using L = VlessLocation;

TEST(VlessLocation, FromTitleTakesFirstDeclaredMatchIgnoringCase)
{
    struct Case {
        const char16_t *title;
        std::optional<L> expected;
    };
    // Only the English display names are searched for, so "Германия 3" finds nothing, while
    // "Jerusalem" contains "usa".
    const Case cases[] = {
        {u"Australia 2", L::australia},
        {u"GERMANY fast", L::germany},
        {u"Germany via Russia", L::russia}, // russia is declared before germany
        {u"🇭🇰 hong kong #1", L::hongKong},
        {u"South Africa", L::southAfrica}, // not "africa" alone: the whole display name
        {u"Bosnia and Herzegovina 1", L::bosniaAndHerzegovina},
        {u"Jerusalem", L::usa}, // a name inside a longer word matches too
        {u"uae-3", L::uae},
        {u"Германия 3", std::nullopt},
        {u"", std::nullopt},
        {u"Main server", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = L::fromTitle(QStringView(c.title));
        // Stops the test on a mismatch, so c.expected surely holds a value when it is read below.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << QStringView(c.title).toString().toStdString();
        if (got)
            EXPECT_EQ(got->value(), c.expected->value()) << QStringView(c.title).toString().toStdString();
    }
}

TEST(VlessLocation, DisplayNamesAndFlagsFollowTheRuleWithTheirExceptions)
{
    struct Case {
        L location;
        const char *name, *display, *flag;
    };
    // The usual rule splits the identifier at its capitals, hongKong to "Hong Kong", and the flag
    // file is that name without spaces. USA and UAE are all capitals, Bosnia keeps a small "and"
    // in both name and file, and Malta's file is MaltaFix.
    const Case cases[] = {
        {L::russia, "russia", "Russia", "assets/flags_circle/Russia.webp"},
        {L::unitedKingdom, "unitedKingdom", "United Kingdom", "assets/flags_circle/UnitedKingdom.webp"},
        {L::hongKong, "hongKong", "Hong Kong", "assets/flags_circle/HongKong.webp"},
        {L::newZealand, "newZealand", "New Zealand", "assets/flags_circle/NewZealand.webp"},
        {L::sanMarino, "sanMarino", "San Marino", "assets/flags_circle/SanMarino.webp"},
        {L::southKorea, "southKorea", "South Korea", "assets/flags_circle/SouthKorea.webp"},
        {L::usa, "usa", "USA", "assets/flags_circle/USA.webp"},
        {L::uae, "uae", "UAE", "assets/flags_circle/UAE.webp"},
        {L::bosniaAndHerzegovina, "bosniaAndHerzegovina", "Bosnia and Herzegovina",
         "assets/flags_circle/BosniaandHerzegovina.webp"},
        {L::malta, "malta", "Malta", "assets/flags_circle/MaltaFix.webp"},
        {L::nigeria, "nigeria", "Nigeria", "assets/flags_circle/Nigeria.webp"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.location.name(), QLatin1String(c.name));
        EXPECT_EQ(c.location.displayName(), QLatin1String(c.display));
        EXPECT_EQ(c.location.circleFlagPath(), QLatin1String(c.flag));
    }
    EXPECT_EQ(L(L::czech).toString(), QStringLiteral("VlessLocation.czech"));
}

TEST(VlessLocation, EightySixValuesInDeclaredOrderWithDistinctNamesAndFlags)
{
    const auto &values = L::values();
    // A new location changes this number and both set sizes at the end. One declared before
    // unitedKingdom also moves index 25.
    ASSERT_EQ(values.size(), 86u);
    EXPECT_EQ(values.front().value(), L::russia);
    EXPECT_EQ(values[25].value(), L::unitedKingdom);
    EXPECT_EQ(values.back().value(), L::nigeria);
    QSet<QString> names, flags;
    for (const L &l : values) {
        names.insert(l.displayName());
        flags.insert(l.circleFlagPath());
        EXPECT_FALSE(l.circleFlagPath().contains(u' ')) << l.circleFlagPath().toStdString();
        // Every value is found from its own display name (no earlier value shadows it).
        const auto back = L::fromTitle(l.displayName());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->value(), l.value()) << l.displayName().toStdString();
    }
    // A set drops duplicates, so 86 entries mean that no two locations share a display name; the
    // same goes for flags.
    EXPECT_EQ(names.size(), 86);
    EXPECT_EQ(flags.size(), 86);
}

} // namespace
