/*
 * Translates server tags to and from their written form, escaping '%' and '~' and closing with
 * '~'.
 */
#include "core/utils/xray_tags.h"

namespace XrayTags {

namespace {
constexpr QChar kClose = u'~';
} // namespace

// Escaping '%' itself keeps the coding reversible: a stored "a%7E" is written "a%257E~" and does
// not come back as "a~".
QString toConfig(const QString &storedTag)
{
    QString out;
    out.reserve(storedTag.size() + 1);
    for (const QChar c : storedTag) {
        if (c == u'%')
            out += QStringLiteral("%25");
        else if (c == kClose)
            out += QStringLiteral("%7E");
        else
            out += c;
    }
    out += kClose;
    return out;
}

QString fromConfig(const QString &configTag)
{
    if (!configTag.endsWith(kClose))
        return configTag;
    const QStringView body = QStringView(configTag).chopped(1);
    if (!body.contains(u'%'))
        return body.toString();
    QString out;
    out.reserve(body.size());
    for (qsizetype i = 0; i < body.size(); ++i) {
        // Two characters must follow the '%'; a shorter tail or another code is copied unchanged.
        if (body[i] == u'%' && i + 2 < body.size()) {
            const QStringView code = body.mid(i + 1, 2);
            if (code.compare(u"25", Qt::CaseInsensitive) == 0) {
                out += u'%';
                // Skips the two code characters; the loop's own step passes the '%'.
                i += 2;
                continue;
            }
            if (code.compare(u"7E", Qt::CaseInsensitive) == 0) {
                out += kClose;
                i += 2;
                continue;
            }
        }
        out += body[i];
    }
    return out;
}

} // namespace XrayTags
