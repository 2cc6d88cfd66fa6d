#pragma once

// VlessLocation: the countries a server title can name, each with its English display name and its
// circular flag picture, and the lookup from a server title (first declared country whose name occurs
// in the title, ignoring case).

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

class VlessLocation
{
public:
    // Declared order is also the search order of fromTitle().
    enum Value : std::uint8_t {
        russia,
        turkey,
        usa,
        netherlands,
        austria,
        france,
        germany,
        armenia,
        finland,
        sweden,
        india,
        poland,
        ukraine,
        japan,
        switzerland,
        estonia,
        italy,
        kazakhstan,
        latvia,
        argentina,
        norway,
        spain,
        brazil,
        israel,
        singapore,
        unitedKingdom,
        canada,
        hongKong,
        bulgaria,
        albania,
        belgium,
        lithuania,
        afghanistan,
        algeria,
        andorra,
        angola,
        australia,
        azerbaijan,
        bangladesh,
        belarus,
        denmark,
        georgia,
        greece,
        kyrgyzstan,
        mexico,
        moldova,
        romania,
        serbia,
        croatia,
        southKorea,
        thailand,
        uae,
        slovakia,
        slovenia,
        luxembourg,
        portugal,
        ireland,
        southAfrica,
        belize,
        chile,
        china,
        colombia,
        cyprus,
        czech,
        ecuador,
        hungary,
        iceland,
        indonesia,
        liechtenstein,
        malaysia,
        malta,
        monaco,
        montenegro,
        newZealand,
        pakistan,
        panama,
        peru,
        philippines,
        qatar,
        sanMarino,
        tajikistan,
        uzbekistan,
        vietnam,
        bosniaAndHerzegovina,
        egypt,
        nigeria,
    };
    static constexpr int count = int(nigeria) + 1;

    constexpr VlessLocation(Value v)
        : m_value(v)
    {
    } // NOLINT: implicit on purpose, like an enum
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    // All values in declared order.
    static const std::array<VlessLocation, count> &values();

    // The value's identifier ("unitedKingdom").
    QString name() const;
    // "United Kingdom", "USA", "UAE", "Bosnia and Herzegovina", ...
    QString displayName() const;
    // "assets/flags_circle/UnitedKingdom.webp" (Malta: "MaltaFix.webp").
    QString circleFlagPath() const;
    // Printed form: "VlessLocation.unitedKingdom".
    QString toString() const;

    // First value (declared order) whose lower-cased display name occurs anywhere in the lower-cased
    // title; a name inside a longer word matches too.
    static std::optional<VlessLocation> fromTitle(QStringView title);

private:
    Value m_value;
};
