#pragma once
// The shared rules of the program's text and numbers: rounding, the yen form, HTML escaping,
// JSON inside a script element, and local time stamps. Every page, document and export uses
// these; none of them is written a second time anywhere else.
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace qd {

// Rounds to `decimals` places; a value exactly halfway (in its binary value) goes to the even
// neighbour, so 0.5 -> 0, 1.5 -> 2, 0.125 -> 0.12 at two places.
double round_half_even(double value, int decimals = 0);

// Yen display form: whole yen (halves to even), digits grouped by commas, leading minus when
// negative. No currency sign.
QString format_yen(double amount);

// "1,234円": the yen form with its unit, as lists, dialogs and the panel show amounts.
QString yen_text(double amount);

// What every list, paper and message shows for a name or subject left blank: a text of white
// space alone (ideographic spaces too) counts as blank.
inline const QString NOT_ENTERED = QStringLiteral("(未入力)");
QString or_not_entered(const QString& text);

// HTML escaping of text for element content and quoted attribute values (& < > " ').
QString html_escape(const QString& text);

// JSON text for embedding in a <script> element: non-ASCII kept as it is, "</" written "<\/"
// so that no value can end the script.
QString script_json(const QJsonValue& value);
// The same form written straight into `out`, for pages of thousands of rows, where building
// QJson values first costs more than the rest of the page: a string value, and an object
// written key by key (keys are plain ASCII names and go in as they are).
void append_script_json(QString& out, QStringView text);
class ScriptJsonObject {
  public:
    explicit ScriptJsonObject(QString& out) : out_(out) { out_ += u'{'; }
    ~ScriptJsonObject() { out_ += u'}'; }
    ScriptJsonObject(const ScriptJsonObject&) = delete;
    ScriptJsonObject& operator=(const ScriptJsonObject&) = delete;
    void add_text(QLatin1StringView key, QStringView value);
    void add_number(QLatin1StringView key, qint64 value);
    void add_bool(QLatin1StringView key, bool value);
    // `json` is script JSON written by these functions already (an array, say).
    void add_json(QLatin1StringView key, QStringView json);

  private:
    void key(QLatin1StringView name);
    QString& out_;
    bool first_ = true;
};

// Local time without zone, to the second: 2024-04-01T09:30:05.
QString format_timestamp(const QDateTime& time);
QString now_timestamp();
// Reads a date ("2024-04-01") or a date with time ("2024-04-01T09:30:05", also with a blank
// instead of the T, minutes only, or fractions of seconds). Throws ValueError otherwise.
QDateTime parse_timestamp(const QString& text);
// The same, with no value in place of the error: for callers to whom an unreadable text is an
// ordinary case (raising carries a stack trace, far dearer than the parse).
std::optional<QDateTime> try_parse_timestamp(const QString& text);
// Its date only, read without a time zone (a local time costs a look-up of the zone).
std::optional<QDate> try_parse_timestamp_date(const QString& text);
// A time stamp read from the store for showing: no value, with a warning logged, when the text
// is not empty and cannot be read, so that one damaged row shows an empty date instead of
// stopping the page or document it is on.
std::optional<QDateTime> read_stored_timestamp(const QString& text);
// The date of a stored time stamp, as read_stored_timestamp reads it but without a time zone
// (a local time costs a look-up of the zone, dear over a list of thousands).
std::optional<QDate> read_stored_date(const QString& text);
// The date part ("2024-04-01") of a stored time stamp; empty when it is empty or unreadable.
QString stored_date_text(const QString& text);

} // namespace qd

namespace qd {

struct AppSettings;

// How papers, the preview and the mail texts print a date (日付の表記), chosen in the settings.
// 西暦: 2027年1月3日. 和暦: 令和7年1月3日; 令和 from 2019-05-01, 平成 from 1989-01-08, 昭和
// from 1926-12-25, and the first year of an era is 元年 (令和元年5月1日); a day before 昭和
// prints in 西暦. Zero-padding pads the month and day to two digits (2027年01月03日,
// 令和7年01月03日), never the year. Stored as "western"/"japanese" and "padded"/"plain";
// anything else reads as 西暦 padded, the form every paper printed before the choice existed.
struct DateStyle {
    bool japanese_era = false;
    bool zero_padded = true;
    bool operator==(const DateStyle&) const = default;
};
DateStyle date_style_from_codes(const QString& era_code, const QString& padding_code);
DateStyle date_style(const AppSettings& settings);
QString date_era_code(const DateStyle& style);
QString date_padding_code(const DateStyle& style);
// The date in that form; empty text for an invalid date.
QString format_paper_date(const QDate& date, const DateStyle& style);

// The calendar day of a date text as people and other programs write it: 2024-04-05,
// 2024/4/5, 2024.04.05, 20240405 or 2024年4月5日, each optionally followed by a time of day;
// full-width digits count. No value when the text names no real day.
std::optional<QDate> read_date(const QString& text);

} // namespace qd
