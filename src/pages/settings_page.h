#pragma once
// The general settings page (基本設定) and the rules its commands apply before storing: the
// save payload, the margin text, the theme and font-size fallbacks and the seal image copy.
#include "figures.h"
#include "payments.h"
#include "records.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace qd {

// The members of the save payload that are settings of the database, in the order the page
// writes them.
extern const QStringList SETTINGS_PAYLOAD_KEYS;
// The last member: the ledger database's path, a local setting (platform/local_settings.h).
inline const QString LEDGER_PATH_KEY = QStringLiteral("ledger_db_path");
// This desk's user name, a local setting as well (desk_user_name).
inline const QString DESK_USER_NAME_KEY = QStringLiteral("desk_user_name");

// The whole page from the stored settings.
QString render_settings_page_html();

// The stored seal as an inline image, or the empty "未設定" box when no existing file is named.
QString _seal_preview_html(const AppSettings& settings);
// The stored backup folder, or the default folder in words when none is stored.
QString _backup_dir_display_html(const QString& backup_dir);
// <option> lists with the stored key selected; an empty key selects "dark" / "100".
QString _theme_options_html(const QString& theme);
QString _font_scale_options_html(const QString& font_scale);
// The twelve months with the stored first month of the business year selected.
QString _fiscal_month_options_html(int month);
// The first month of the business year in the payload; no value when missing or not 1–12
// (the stored month is then kept).
std::optional<int> _fiscal_month_from_payload(const QString& payload);

// The margin text stored for a typed value: the shortest decimal that reads back as the same
// number, always with a decimal point (25 -> "25.0", 15.5 -> "15.5"); "20" when the value is
// missing or not a finite number.
QString _margin_rate_text(const std::optional<QString>& typed);

// The record to store after a save from the page: `stored` with the eighteen settings fields taken
// from the payload under the rules above (trimmed texts, known theme and font-size keys, the
// margin text); the seal and backup folder stay as stored. No value when the payload is not a
// JSON object.
std::optional<AppSettings> _settings_from_payload(const QString& payload, const AppSettings& stored);

// The save payload of the page, checked before anything is stored: a margin typed but not a
// number, or N日後 without a whole 1..365 days, is the warning that keeps it from being saved.
// A payload that is not a JSON object throws ValueError (a fault of the page, for the error box).
struct SettingsForm {
    using Value = SettingsForm;
    QString payload;
    QString problem; // empty when the form can be saved
    // Refused when malformed (problem set); a failing check digit is saved with a warning.
    RegistrationNumber registration;
    static std::optional<SettingsForm> parse(const QString& payload);
};

// Reads the stored settings, applies the payload and stores the whole record, and the first
// month of the business year; the payload's ledger path (trimmed, empty for the default) goes to
// the local settings. Returns what was stored, or no value (nothing stored) for a malformed
// payload.
std::optional<AppSettings> save_settings_from_payload(const QString& payload);
// Why the payload's お支払いのお願い templates cannot be filled (a brace form that is no
// placeholder), as the warning that keeps them from being saved; empty when they can.
QString payload_reminder_problem(const QString& payload);
// False when the payload asks for N日後 with a number of days that is not a whole 1..365.
bool payload_payment_term_is_readable(const QString& payload);
// お支払期限 from the page's choice: a stored term key, or "days" with the typed days.
std::optional<PaymentTerm> _payment_term_from_choice(const QString& choice, const QString& days);
// The terms offered by name in the お支払期限 select; any other term is N日後 with its days.
inline const QList<PaymentTerm> PAYMENT_TERM_PRESETS = {
    {PaymentTerm::Days, DEFAULT_PAYMENT_DAYS},
    {PaymentTerm::MonthEnd, 0},
    {PaymentTerm::MonthEnd, 1},
    {PaymentTerm::MonthEnd, 2},
};
// The select's value for a term: a preset's key, or "days" for N日後.
QString _payment_term_choice(const PaymentTerm& term);
// The select's <option> list with `selected_choice` chosen; `follow_settings` puts 「設定に従う」
// (value "") first, for a customer's own term.
QString _payment_term_options_html(const QString& selected_choice, bool follow_settings);
inline const QString PAYMENT_DAYS_LABEL = QStringLiteral("日数（N日後のとき）");
// The refusal of a save whose N日後 has no whole number of days in 1..365.
inline const QString PAYMENT_DAYS_WARNING =
    QStringLiteral("お支払期限の日数を1〜365の整数で入力してください。保存していません。");
// False when the payload's margin is typed but cannot be read as a number: such a payload must
// not be saved at all.
bool payload_margin_is_readable(const QString& payload);
// The payload's 登録番号 as check_registration_number reads it (Empty when the page sent none).
RegistrationNumber payload_registration_number(const QString& payload);

// Throws ValueError with a Japanese message unless the file is an image the program can read.
void check_seal_image(const QString& path);
// Copies the chosen image into ASSETS_DIR as "seal" + its extension (case kept, ".png" when it
// has none), replacing a file of that name, and returns the copy's absolute path. Copies under
// other extensions stay. Throws ValueError for a file that is missing or no readable image
// (nothing is written), FileError when the file cannot be read or the copy not written.
QString copy_seal_image(const QString& source_path);

// Store one setting, leaving all others as they are; the seal path in its stored form
// (stored_data_path, config.h).
void save_seal_image_path(const QString& path);
void save_backup_dir(const QString& dir);

} // namespace qd
