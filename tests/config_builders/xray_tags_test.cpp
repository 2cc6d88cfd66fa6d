/*
 * Checks the conversion of stored tags to the form written in the configuration and back, for
 * awkward tags as well as for reported tags that never had that form.
 */
#include "core/utils/xray_tags.h"

#include "test_support.h"

namespace {

TEST(XrayTags, WrittenTagsRoundTripAndNoneIsAPrefixOfAnother)
{
    const QStringList stored = {
        QStringLiteral("vless-out-1"),
        QStringLiteral("vless-out-10"),
        QStringLiteral("vless-out-19"),
        QStringLiteral("a~"),
        QStringLiteral("a"),
        QStringLiteral("a%7E"),
        QStringLiteral("100%"),
        QStringLiteral(""),
        QStringLiteral("~~%%"),
    };
    QStringList written;
    for (const QString &tag : stored) {
        written << XrayTags::toConfig(tag);
        EXPECT_EQ(XrayTags::fromConfig(written.last()), tag) << tag.toStdString();
    }
    // Compares both orders, since being a prefix works one way only: "vless-out-1" begins
    // "vless-out-10", but "vless-out-1~" does not begin "vless-out-10~".
    for (qsizetype i = 0; i < written.size(); ++i)
        for (qsizetype j = 0; j < written.size(); ++j)
            if (i != j)
                EXPECT_FALSE(written[j].startsWith(written[i]))
                    << written[i].toStdString() << " selects " << written[j].toStdString();
    EXPECT_EQ(XrayTags::toConfig(QStringLiteral("vless-out-1")), QStringLiteral("vless-out-1~"));
}

TEST(XrayTags, TagsXrayReportsThatWeDidNotWriteComeBackUnchanged)
{
    // "%7E" lacks the closing "~", so it must not be decoded.
    for (const char *tag : {"dns-out", "api", "vless-out-3", "%7E"})
        EXPECT_EQ(XrayTags::fromConfig(QString::fromUtf8(tag)), QString::fromUtf8(tag));
}

} // namespace
