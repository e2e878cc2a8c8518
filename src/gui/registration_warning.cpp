#include "gui/registration_warning.h"

#include "db/master_store.h"
#include "figures.h"
#include "gui/message_boxes.h"

namespace qd {

namespace {

bool g_warned = false;

} // namespace

void warn_once_without_registration_number(QWidget* parent, const QString& paper, const QString& qualified_as) {
    if (g_warned)
        return;
    if (check_registration_number(get_settings().invoice_registration_number.value_or(QString())).check !=
        RegistrationCheck::Empty)
        return;
    g_warned = true;
    show_warning(parent, QStringLiteral("登録番号が未設定です"),
                 QStringLiteral("基本設定に登録番号（T＋13桁）が入っていないため、この%1は%2"
                                "として扱われません。\n「基本設定」の自社情報で登録番号を入力してください。"
                                "\n\n（このお知らせは起動中に一度だけ表示します。）")
                     .arg(paper, qualified_as));
}

void _reset_registration_warning() {
    g_warned = false;
}

} // namespace qd
