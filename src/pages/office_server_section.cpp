#include "pages/office_server_section.h"

#include "config.h"
#include "pages/page_frame.h"
#include "text.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace qd {

namespace {

const QString ENGINE_SQLITE = QStringLiteral("sqlite");
const QString ENGINE_POSTGRES = QStringLiteral("postgresql");

QString field(const QString& id, const QString& label, const QString& type, const QString& value,
              const QString& placeholder, const QString& extra = {}) {
    return QStringLiteral("<label class=\"field\" for=\"%1\"><span class=\"field-label\">%2</span>"
                          "<input type=\"%3\" id=\"%1\" name=\"%1\" value=\"%4\" placeholder=\"%5\"%6></label>\n")
        .arg(id, html_escape(label), type, html_escape(value), html_escape(placeholder), extra);
}

QString button(const QString& command, const QString& caption, bool primary = false) {
    return QStringLiteral("<button type=\"button\" class=\"btn%1\" data-office-cmd=\"%2\">%3</button>")
        .arg(primary ? QStringLiteral(" btn-primary") : QString(), command, html_escape(caption));
}

std::optional<QString> text_of(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

QString render_office_server_section_html(const std::optional<sql::PostgresTarget>& running) {
    const OfficeServerSettings s = office_server_settings();
    const bool password_stored = !office_server_password().isEmpty();
    const QString now = running ? QStringLiteral("PostgreSQL サーバー（") + office_server_label(*running) + QStringLiteral("）")
                                : QStringLiteral("ローカルファイル（") + QDir::toNativeSeparators(DB_PATH()) +
                                      QStringLiteral("）");

    QString html = QStringLiteral("<section class=\"group\" id=\"group-office-server\" "
                                  "aria-labelledby=\"group-office-server-title\">"
                                  "<h2 id=\"group-office-server-title\">事務所サーバー（複数台で共有）</h2>\n"
                                  "<p class=\"hint\">") +
                   html_escape(QStringLiteral(
                       "事務所の数台のパソコンで同じ顧客・書類・入金を使うときは、事務所のPostgreSQLサーバーに保存します。"
                       "保存先の変更は、クオートデスクを再起動すると反映されます。パスワードはこのパソコンの"
                       "ユーザーだけが読めるファイルに保存し、画面には表示しません。")) +
                   QStringLiteral("</p>\n<p class=\"hint\" id=\"office-server-now\">") +
                   html_escape(QStringLiteral("いまの保存先: ") + now) + QStringLiteral("</p>\n");

    html += QStringLiteral("<div class=\"row\"><label class=\"field\" for=\"office_engine\">"
                           "<span class=\"field-label\">保存先</span><select id=\"office_engine\" name=\"office_engine\">"
                           "<option value=\"sqlite\"%1>ローカルファイル</option>"
                           "<option value=\"postgresql\"%2>PostgreSQL サーバー</option></select></label></div>\n")
                .arg(s.enabled ? QString() : QStringLiteral(" selected"), s.enabled ? QStringLiteral(" selected") : QString());
    html += QStringLiteral("<div class=\"row\">") +
            field(QStringLiteral("office_host"), QStringLiteral("ホスト"), QStringLiteral("text"), s.host,
                  QStringLiteral("192.168.1.10 または server.local")) +
            field(QStringLiteral("office_port"), QStringLiteral("ポート"), QStringLiteral("text"),
                  QString::number(s.port), QStringLiteral("5432"), QStringLiteral(" inputmode=\"numeric\"")) +
            QStringLiteral("</div>\n<div class=\"row\">") +
            field(QStringLiteral("office_database"), QStringLiteral("データベース"), QStringLiteral("text"), s.database,
                  QStringLiteral("quotedesk")) +
            field(QStringLiteral("office_user"), QStringLiteral("ユーザー"), QStringLiteral("text"), s.user,
                  QStringLiteral("quotedesk")) +
            QStringLiteral("</div>\n");
    // Never the password itself: only whether one is stored.
    html += field(QStringLiteral("office_password"), QStringLiteral("パスワード"), QStringLiteral("password"), QString(),
                  password_stored ? QStringLiteral("保存済み（変更するときだけ入力）") : QStringLiteral("未設定"),
                  QStringLiteral(" autocomplete=\"new-password\""));
    if (password_stored)
        html += QStringLiteral("<label class=\"check\" for=\"office_password_remove\">"
                               "<input type=\"checkbox\" id=\"office_password_remove\" name=\"office_password_remove\">"
                               "保存済みのパスワードを削除</label>\n");
    html += QStringLiteral("<div class=\"side-buttons office-buttons\">") +
            button(QStringLiteral("office-server-test"), QStringLiteral("接続テスト")) +
            button(QStringLiteral("office-server-save"), QStringLiteral("サーバーの設定を保存"), true) +
            QStringLiteral("</div>\n<p class=\"hint below\">") +
            html_escape(QStringLiteral("はじめの1台は、保存先を切り替える前に「ローカルのデータをサーバーへコピー」で"
                                       "データを空のデータベースへ移します。事務所を離れるパソコンは"
                                       "「サーバーのデータをローカルファイルへコピー」で新しいデータファイルへ写します。")) +
            QStringLiteral("</p>\n<div class=\"side-buttons office-buttons\">") +
            button(QStringLiteral("office-server-copy-to-server"), QStringLiteral("ローカルのデータをサーバーへコピー")) +
            button(QStringLiteral("office-server-copy-to-local"), QStringLiteral("サーバーのデータをローカルファイルへコピー")) +
            QStringLiteral("</div>\n</section>\n");
    html += page_script_element(u"office_server.js");
    return html;
}

sql::PostgresTarget OfficeServerForm::target() const {
    sql::PostgresTarget target;
    target.host = settings.host;
    target.port = settings.port;
    target.database = settings.database;
    target.user = settings.user;
    target.password = new_password ? *new_password : office_server_password();
    return target;
}

std::optional<OfficeServerForm> OfficeServerForm::parse(const QString& payload) {
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    OfficeServerForm form;
    form.settings.enabled = text_of(object, "engine").value_or(ENGINE_SQLITE) == ENGINE_POSTGRES;
    form.settings.host = text_of(object, "host").value_or(QString()).trimmed();
    form.settings.database = text_of(object, "database").value_or(QString()).trimmed();
    form.settings.user = text_of(object, "user").value_or(QString()).trimmed();
    // Full-width digits, as a Japanese input method types them, are digits too.
    const QString port_text =
        text_of(object, "port").value_or(QString()).normalized(QString::NormalizationForm_KC).trimmed();
    bool port_ok = false;
    const int port = port_text.toInt(&port_ok);
    port_ok = port_ok && port > 0 && port < 65536 && !port_text.startsWith(u'+');
    if (port_ok)
        form.settings.port = port;
    const QString password = text_of(object, "password").value_or(QString());
    if (!password.isEmpty())
        form.new_password = password;
    else if (object.value(QLatin1String("remove_password")).toBool())
        form.new_password = QString();

    QStringList problems;
    if (form.settings.host.isEmpty())
        problems << QStringLiteral("ホストを入力してください。");
    else if (form.settings.host.contains(QRegularExpression(QStringLiteral("\\s"))))
        problems << QStringLiteral("ホストに空白は使えません。");
    if (!port_ok)
        problems << QStringLiteral("ポートは1〜65535の数字で入力してください。");
    if (form.settings.database.isEmpty())
        problems << QStringLiteral("データベースを入力してください。");
    if (form.settings.user.isEmpty())
        problems << QStringLiteral("ユーザーを入力してください。");
    form.server_problem = problems.join(QLatin1Char('\n'));
    return form;
}

} // namespace qd
