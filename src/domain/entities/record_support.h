#pragma once

// Helpers shared by the domain records: the printed form ("Name(field: value, ...)") and hashing of
// optional members. Internal to domain/entities.

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <concepts>
#include <optional>

namespace record_support {

inline QString show(const QString &v) { return v; }
inline QString show(int v) { return QString::number(v); }
inline QString show(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString show(const QDateTime &v) { return v.toString(Qt::ISODateWithMs); }
inline QString show(const QStringList &v) { return QLatin1Char('[') + v.join(QStringLiteral(", ")) + QLatin1Char(']'); }
template <class T>
requires requires(const T &t) { t.toString(); }
QString show(const T &v) { return v.toString(); }
template <class T> QString show(const QList<T> &list)
{
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            out += QStringLiteral(", ");
        out += show(list.at(i));
    }
    return out + QLatin1Char(']');
}
template <class T> QString show(const std::optional<T> &v) { return v ? show(*v) : QStringLiteral("null"); }

// Builds "Name(a: 1, b: null)" one field at a time.
class Printer
{
public:
    explicit Printer(QLatin1String name) { m_out = name + QLatin1Char('('); }
    template <class T> Printer &field(QLatin1String name, const T &value)
    {
        if (!m_first)
            m_out += QStringLiteral(", ");
        m_first = false;
        m_out += name + QStringLiteral(": ") + show(value);
        return *this;
    }
    QString done() { return m_out + QLatin1Char(')'); }

private:
    QString m_out;
    bool m_first = true;
};

// Hash of an optional: absent and present values hash differently.
template <class T> size_t hashOptional(const std::optional<T> &v, size_t seed)
{
    if (!v)
        return qHash(0x9e3779b9u, seed);
    return qHash(*v, seed ^ 0x5bd1e995u);
}

} // namespace record_support
