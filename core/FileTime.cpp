/*
 * Converts between calendar dates and counts of seconds since 1970, and turns a FileTime into a
 * timespec or ISO 8601 text. The two day-number helpers are inverses over the proleptic Gregorian
 * calendar: CivilToSeconds builds on DaysFromCivil, and IsoText builds on CivilFromDays. A
 * FileTime with utc unset holds local wall-clock seconds. ToTimespec passes such a time through
 * the C library's local zone rules, while IsoText prints it unchanged and leaves off the Z.
 */
#include "core/FileTime.h"

#include <cstdio>

namespace tarnwell {

namespace {
// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count with the previous year, so the leap day falls at a year's end.
    // For example, 1970-01-01 gives y=1969, era 4, yoe 369, doy 306 and doe 135080, and
    // 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse: the date of a day number (same algorithm).
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Writes value as exactly width digits, filled from the right end back and zero-padded. Digits
// beyond width are dropped: 7 with width 2 gives 07.
char* PutDigits(char* at, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + width;
}
}  // namespace

std::int64_t CivilToSeconds(int year, int month, int day, int hour, int minute, int second) {
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60 + second;
}

std::optional<timespec> ToTimespec(const FileTime& t) {
    if (!t.valid) return std::nullopt;
    timespec ts{};
    ts.tv_nsec = t.nanoseconds;
    if (t.utc) {
        ts.tv_sec = static_cast<time_t>(t.seconds);
        return ts;
    }
    // Non-UTC seconds are wall-clock fields. gmtime_r splits them without any zone, and mktime
    // then reads those fields as local time.
    time_t wall = static_cast<time_t>(t.seconds);
    std::tm parts{};
    if (gmtime_r(&wall, &parts) == nullptr) return std::nullopt;
    parts.tm_isdst = -1;  // let the zone rules say whether summer time applied
    time_t instant = std::mktime(&parts);
    // -1 is also what mktime returns for a real instant at the end of 1969, so it counts as a
    // failure only when the fields are not in 1969.
    if (instant == static_cast<time_t>(-1) && parts.tm_year != 69) return std::nullopt;
    ts.tv_sec = instant;
    return ts;
}

// Listings print a time for every row: digits are put by hand, not by snprintf.
std::string IsoText(const FileTime& t) {
    if (!t.valid) return {};
    std::int64_t days = t.seconds / 86400, rest = t.seconds % 86400;
    // Division truncates toward zero, so a negative time moves back one day: -1 second gives days
    // -1 and rest 86399, printed as 1969-12-31T23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t year;
    unsigned month, day;
    CivilFromDays(days, year, month, day);
    if (year < -2147481748LL || year > 2147485547LL) return {};  // no calendar year (as gmtime_r)
    if (year < 0 || year > 9999) {  // beyond four digits: the general path
        char text[64];
        int n = std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u", static_cast<long long>(year), month,
                              day, static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
                              static_cast<unsigned>(rest % 60));
        return std::string(text, static_cast<std::size_t>(n)) + (t.utc ? "Z" : "");
    }
    char text[40];
    char* at = PutDigits(text, static_cast<unsigned>(year), 4);
    *at++ = '-';
    at = PutDigits(at, month, 2);
    *at++ = '-';
    at = PutDigits(at, day, 2);
    *at++ = 'T';
    at = PutDigits(at, static_cast<unsigned>(rest / 3600), 2);
    *at++ = ':';
    at = PutDigits(at, static_cast<unsigned>(rest / 60 % 60), 2);
    *at++ = ':';
    at = PutDigits(at, static_cast<unsigned>(rest % 60), 2);
    if (t.nanoseconds != 0) {
        *at++ = '.';
        char* frac = at;
        // Trailing zeros of the fraction are cut below: 500000000 ns prints as .5, and 120000000
        // ns as .12.
        at = PutDigits(at, t.nanoseconds % 1000000000u, 9);
        while (at > frac && at[-1] == '0') --at;
    }
    if (t.utc) *at++ = 'Z';
    return std::string(text, at);
}

}  // namespace tarnwell
