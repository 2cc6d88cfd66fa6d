#pragma once

// JsonWriter: compact JSON text appended straight into one QString, for documents whose shape is fixed
// by the code that writes them (the proxy programs' configurations). The caller writes the structure
// and the fixed keys as literal text; values go through str()/num(), which write exactly what
// nlohmann's dump() writes for the same value: strings as UTF-8 text with only '"', '\\' and the
// control characters escaped (\b \t \n \f \r, the rest as \u00xx in lower-case hex), and a lone
// surrogate as '?', which is what the conversion of a QString to UTF-8 makes of it.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class JsonWriter
{
public:
    explicit JsonWriter(qsizetype reserve = 0) { out_.reserve(reserve); }

    // Literal JSON text (structure, keys, fixed values), written as it stands.
    JsonWriter &raw(QStringView text)
    {
        out_.append(text);
        return *this;
    }

    JsonWriter &str(QStringView s)
    {
        out_.append(u'"');
        const QChar *const begin = s.data();
        const QChar *const end = begin + s.size();
        const QChar *run = begin;
        for (const QChar *p = begin; p != end; ++p) {
            const char16_t c = p->unicode();
            if (c >= 0x20 && c != u'"' && c != u'\\' && (c < 0xd800 || c > 0xdfff))
                continue;
            if (c >= 0xd800 && c <= 0xdbff && p + 1 != end && p[1].unicode() >= 0xdc00 && p[1].unicode() <= 0xdfff) {
                ++p; // a well-formed pair passes through
                continue;
            }
            out_.append(run, p - run);
            run = p + 1;
            escape(c);
        }
        out_.append(run, end - run);
        out_.append(u'"');
        return *this;
    }

    JsonWriter &str(const QString &s) { return str(QStringView(s)); }
    JsonWriter &str(const std::optional<QString> &s) { return s ? str(QStringView(*s)) : raw(u"null"); }

    JsonWriter &strList(const QStringList &list)
    {
        out_.append(u'[');
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                out_.append(u',');
            str(list[i]);
        }
        out_.append(u']');
        return *this;
    }

    JsonWriter &num(int value)
    {
        char16_t buf[12];
        char16_t *p = buf + 12;
        // Work in the unsigned domain so INT_MIN negates without overflow.
        unsigned int v = value < 0 ? 0u - unsigned(value) : unsigned(value);
        do {
            *--p = char16_t(u'0' + v % 10);
            v /= 10;
        } while (v);
        if (value < 0)
            *--p = u'-';
        out_.append(reinterpret_cast<const QChar *>(p), buf + 12 - p);
        return *this;
    }

    JsonWriter &boolean(bool value) { return raw(value ? QStringView(u"true") : QStringView(u"false")); }

    QString take() { return std::move(out_); }
    qsizetype size() const { return out_.size(); }

private:
    void escape(char16_t c)
    {
        switch (c) {
        case u'"':
            out_.append(QStringView(u"\\\""));
            return;
        case u'\\':
            out_.append(QStringView(u"\\\\"));
            return;
        case u'\b':
            out_.append(QStringView(u"\\b"));
            return;
        case u'\t':
            out_.append(QStringView(u"\\t"));
            return;
        case u'\n':
            out_.append(QStringView(u"\\n"));
            return;
        case u'\f':
            out_.append(QStringView(u"\\f"));
            return;
        case u'\r':
            out_.append(QStringView(u"\\r"));
            return;
        default:
            break;
        }
        if (c >= 0xd800 && c <= 0xdfff) {
            out_.append(u'?');
            return;
        }
        static constexpr char16_t hex[] = u"0123456789abcdef";
        const char16_t esc[6] = {u'\\', u'u', u'0', u'0', hex[c >> 4], hex[c & 0xf]};
        out_.append(reinterpret_cast<const QChar *>(esc), 6);
    }

    QString out_;
};
