#include "pages/records_page.h"

#include "documents/issuing.h"
#include "pages/list_page_parts.h"
#include "pages/page_frame.h"
#include "text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qd {

namespace {

std::optional<std::optional<QString>> read_date_key(const QJsonValue& value) {
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::optional<QString>();
    if (!QDate::fromString(text, u"yyyy-MM-dd").isValid())
        return std::nullopt;
    return std::optional<QString>(text);
}

std::optional<std::optional<double>> read_amount_key(const QJsonValue& value) {
    if (value.isUndefined() || value.isNull())
        return std::optional<double>();
    if (value.isDouble())
        return std::optional<double>(value.toDouble());
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString().trimmed();
    text.remove(u',');
    if (text.isEmpty())
        return std::optional<double>();
    bool ok = false;
    const double amount = text.toDouble(&ok);
    if (!ok || !std::isfinite(amount))
        return std::nullopt;
    return std::optional<double>(amount);
}

// The 版・状態 cell's tooltip: the cancellation or the 訂正 with its reason, then who issued,
// corrected and cancelled it (a record of an older version names no one).
QString note_of(const ArchivedDocument& record) {
    QStringList lines;
    if (record.cancelled_at)
        lines << QStringLiteral("取消 ") + record.cancelled_at->left(10) +
                     (record.cancel_reason.isEmpty() ? QString() : QStringLiteral("：") + record.cancel_reason);
    else if (!record.reason.isEmpty())
        lines << QStringLiteral("訂正の理由：") + record.reason;
    const std::pair<QString, QString> people[] = {{QStringLiteral("発行"), record.issued_by},
                                                  {QStringLiteral("訂正"), record.corrected_by},
                                                  {QStringLiteral("取消"), record.cancelled_by}};
    for (const auto& [what, who] : people)
        if (!who.isEmpty())
            lines << what + QStringLiteral("：") + who + QStringLiteral(" さん");
    return lines.join(u'\n');
}

QString search_form_html() {
    return QStringLiteral(
        "<form id=\"record-search\" class=\"record-search\" autocomplete=\"off\">\n"
        "<div class=\"field\"><span class=\"field-label\" id=\"date-label\">取引年月日</span>"
        "<input type=\"date\" id=\"date-from\" aria-label=\"取引年月日（から）\"><span class=\"sep\">〜</span>"
        "<input type=\"date\" id=\"date-to\" aria-label=\"取引年月日（まで）\"></div>\n"
        "<div class=\"field\"><span class=\"field-label\">金額（税込）</span>"
        "<input type=\"number\" id=\"amount-min\" min=\"0\" step=\"1\" placeholder=\"下限\" aria-label=\"金額の下限\">"
        "<span class=\"sep\">〜</span>"
        "<input type=\"number\" id=\"amount-max\" min=\"0\" step=\"1\" placeholder=\"上限\" aria-label=\"金額の上限\">"
        "<span class=\"sep\">円</span></div>\n"
        "<div class=\"field\"><span class=\"field-label\">取引先</span>"
        "<input type=\"search\" id=\"customer\" placeholder=\"取引先名の一部\" aria-label=\"取引先\"></div>\n"
        "<label class=\"filter\"><input type=\"checkbox\" id=\"with-cancelled\" checked>取消を含む</label>\n"
        "<button type=\"submit\" class=\"btn btn-primary\" id=\"search-button\">検索</button>\n"
        "<button type=\"button\" class=\"btn\" id=\"clear-search\">条件をクリア</button>\n"
        "</form>\n");
}

const QStringView TABLE_HTML =
    u"<div class=\"table-scroll\">\n<table class=\"list\" id=\"records-table\">\n<thead><tr>"
    u"<th>種類</th><th>番号</th><th>取引年月日</th><th>取引先</th><th class=\"num\">金額（税込）</th>"
    u"<th>版・状態</th></tr></thead>\n<tbody></tbody>\n</table>\n</div>\n"
    u"<div class=\"more-row\"><button type=\"button\" class=\"btn\" id=\"more-rows\" hidden>さらに表示</button></div>\n";

} // namespace

std::optional<RecordSearch> RecordSearchForm::parse(const QString& argument) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(argument.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject form = document.object();
    const auto from = read_date_key(form.value(u"from"));
    const auto to = read_date_key(form.value(u"to"));
    const auto min = read_amount_key(form.value(u"min"));
    const auto max = read_amount_key(form.value(u"max"));
    if (!from || !to || !min || !max)
        return std::nullopt;
    const QJsonValue customer = form.value(u"customer");
    if (!customer.isUndefined() && !customer.isNull() && !customer.isString())
        return std::nullopt;
    RecordSearch search;
    search.query.date_from = *from;
    search.query.date_to = *to;
    search.query.amount_min = *min;
    search.query.amount_max = *max;
    search.query.customer = customer.toString().trimmed();
    search.query.include_cancelled = form.value(u"cancelled").toBool(true);
    search.offset = std::max<qint64>(0, form.value(u"offset").toInteger(0));
    return search;
}

QJsonObject records_listing_json(const ArchiveListing& listing, qint64 offset) {
    QJsonArray rows;
    for (qsizetype i = 0; i < listing.records.size(); ++i) {
        const ArchivedDocument& record = listing.records[i];
        const bool superseded = i < listing.superseded.size() && listing.superseded[i];
        rows.append(QJsonObject{
            {QStringLiteral("id"), record.id},
            {QStringLiteral("kind"), record.kind},
            {QStringLiteral("number"), record.number},
            {QStringLiteral("date"), record.trade_date},
            {QStringLiteral("customer"), or_not_entered(record.customer_name)},
            {QStringLiteral("total"), yen_text(record.total)},
            {QStringLiteral("version"), record.version > 0 ? version_mark(record.version) : QString()},
            {QStringLiteral("state"), archive_state_label(record, superseded)},
            {QStringLiteral("cancelled"), record.cancelled_at.has_value()},
            {QStringLiteral("note"), note_of(record)},
        });
    }
    return QJsonObject{{QStringLiteral("offset"), offset}, {QStringLiteral("count"), listing.count},
                       {QStringLiteral("rows"), rows}};
}

QString records_show_script(const ArchiveListing& listing, qint64 offset) {
    return QStringLiteral("qdRecordsShow(") + script_json(records_listing_json(listing, offset)) +
           QStringLiteral(");");
}

QString render_records_page_html(const ArchiveListing& first_rows, const QString& theme,
                                 const QString& font_scale_key) {
    const ThemeSettings settings = resolve_theme_settings(theme, font_scale_key);
    PageContent page;
    page.title = RECORDS_PAGE_TITLE;
    page.head = page_script_element(u"list_page.js");
    page.style_files = {QStringLiteral("list_page.css"), QStringLiteral("records_page.css")};
    page.style = color_scheme_css(settings);
    page.body_attributes = QStringLiteral("data-screen=\"records\"");
    page.body =
        QStringLiteral("<h1>") + html_escape(RECORDS_PAGE_TITLE) + QStringLiteral("</h1>\n") +
        QStringLiteral("<p class=\"lead\">発行した書類のPDFを発行したときのまま保管しています。"
                       "行を選ぶと保管されたPDFを開きます（開くたびに発行時から変わっていないか確かめます）。</p>\n") +
        search_form_html() +
        QStringLiteral("<div class=\"toolbar records-tools\">\n<span id=\"record-count\" class=\"record-count\" "
                       "role=\"status\"></span>\n"
                       "<button type=\"button\" class=\"btn\" id=\"export-zip\" title=\"この検索条件の書類のPDFと"
                       "索引（CSV）をZIPファイルに書き出します\">この条件でZIP出力</button>\n"
                       "<button type=\"button\" class=\"btn\" id=\"write-rules\" data-cmd=\"records-rules\" "
                       "data-arg=\"1\" title=\"電子取引データの訂正及び削除の防止に関する事務処理規程の案をPDFで作成します\">"
                       "事務処理規程を作成</button>\n</div>\n") +
        TABLE_HTML.toString() + data_island(u"records-data", records_listing_json(first_rows, 0)) +
        page_script_element(u"records_page.js");
    return render_page_frame(page, settings);
}

QString render_records_page_html() {
    return render_records_page_html(find_archived_documents({}, RECORDS_PAGE_ROWS));
}

} // namespace qd
