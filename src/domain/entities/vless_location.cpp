/*
 * Derives the display name, search text and flag path of each country from one list of
 * identifiers. The derived texts are built together on first use and kept for the rest of the run,
 * so later calls only index arrays by the enum value. Title lookup scans the lower-cased names in
 * that same order.
 */
#include "domain/entities/vless_location.h"

#include <utility>

namespace {

// Indexed by the enum value, so the order must match the declaration in the header exactly. An
// extra name fails to compile, but a missing one would leave a null pointer at the end.
constexpr const char *kNames[VlessLocation::count] = {
    "russia",      "turkey",      "usa",        "netherlands", "austria",       "france",        "germany",
    "armenia",     "finland",     "sweden",     "india",       "poland",        "ukraine",       "japan",
    "switzerland", "estonia",     "italy",      "kazakhstan",  "latvia",        "argentina",     "norway",
    "spain",       "brazil",      "israel",     "singapore",   "unitedKingdom", "canada",        "hongKong",
    "bulgaria",    "albania",     "belgium",    "lithuania",   "afghanistan",   "algeria",       "andorra",
    "angola",      "australia",   "azerbaijan", "bangladesh",  "belarus",       "denmark",       "georgia",
    "greece",      "kyrgyzstan",  "mexico",     "moldova",     "romania",       "serbia",        "croatia",
    "southKorea",  "thailand",    "uae",        "slovakia",    "slovenia",      "luxembourg",    "portugal",
    "ireland",     "southAfrica", "belize",     "chile",       "china",         "colombia",      "cyprus",
    "czech",       "ecuador",     "hungary",    "iceland",     "indonesia",     "liechtenstein", "malaysia",
    "malta",       "monaco",      "montenegro", "newZealand",  "pakistan",      "panama",        "peru",
    "philippines", "qatar",       "sanMarino",  "tajikistan",  "uzbekistan",    "vietnam",       "bosniaAndHerzegovina",
    "egypt",       "nigeria",
};

// "southAfrica" -> "South Africa"; three names do not follow the rule.
QString makeDisplayName(VlessLocation::Value v)
{
    switch (v) {
    case VlessLocation::usa:
        return QStringLiteral("USA");
    case VlessLocation::uae:
        return QStringLiteral("UAE");
    case VlessLocation::bosniaAndHerzegovina:
        return QStringLiteral("Bosnia and Herzegovina");
    default:
        break;
    }
    // A space goes before each capital except at index 0, which is upper-cased instead: "hongKong"
    // becomes "Hong Kong".
    const QString name = QString::fromLatin1(kNames[v]);
    QString out;
    out.reserve(name.size() + 4);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (i == 0)
            out.append(c.toUpper());
        else if (c.isUpper())
            out.append(QLatin1Char(' ')).append(c);
        else
            out.append(c);
    }
    return out;
}

// The arrays run in parallel, with index i describing the same country in each.
struct Tables {
    std::array<QString, VlessLocation::count> display;
    std::array<QString, VlessLocation::count> lowerDisplay;
    std::array<QString, VlessLocation::count> flag;
    std::array<VlessLocation, VlessLocation::count> values =
        make(std::make_integer_sequence<int, VlessLocation::count>{});

    // VlessLocation has no default constructor, so the array can't be created empty and filled in
    // a loop; expanding the sequence 0 to count - 1 supplies each element at construction.
    template <int... I> static std::array<VlessLocation, VlessLocation::count> make(std::integer_sequence<int, I...>)
    {
        return {VlessLocation(VlessLocation::Value(I))...};
    }

    Tables()
    {
        for (int i = 0; i < VlessLocation::count; ++i) {
            const auto v = VlessLocation::Value(i);
            display[i] = makeDisplayName(v);
            // Lower-cased once here, so that fromTitle() has only the title left to convert.
            lowerDisplay[i] = display[i].toLower();
            if (v == VlessLocation::malta) {
                flag[i] = QStringLiteral("assets/flags_circle/MaltaFix.webp");
            } else {
                // The file name is the display name without spaces, so its capitals follow the
                // display name and not the identifier: "Bosnia and Herzegovina" gives
                // "BosniaandHerzegovina.webp".
                QString file = display[i];
                file.remove(QLatin1Char(' '));
                flag[i] = QStringLiteral("assets/flags_circle/") + file + QStringLiteral(".webp");
            }
        }
    }
};

const Tables &tables()
{
    // A function-local static is initialised once, on the first call, even if several threads
    // arrive together; after that it is only read.
    static const Tables t;
    return t;
}

} // namespace

// The reference stays valid until the program's static objects are destroyed.
const std::array<VlessLocation, VlessLocation::count> &VlessLocation::values() { return tables().values; }

QString VlessLocation::name() const { return QString::fromLatin1(kNames[m_value]); }

QString VlessLocation::displayName() const { return tables().display[m_value]; }

QString VlessLocation::circleFlagPath() const { return tables().flag[m_value]; }

QString VlessLocation::toString() const { return QStringLiteral("VlessLocation.") + name(); }

std::optional<VlessLocation> VlessLocation::fromTitle(QStringView title)
{
    const Tables &t = tables();
    const QString lower = title.toString().toLower();
    // The lowest enum value wins, not the earliest position in the title: "Germany via Turkey"
    // gives turkey (1), because it is tested before germany (6). Reordering the enum therefore
    // changes the results.
    for (int i = 0; i < count; ++i) {
        if (lower.contains(t.lowerDisplay[i]))
            return VlessLocation(Value(i));
    }
    return std::nullopt;
}
