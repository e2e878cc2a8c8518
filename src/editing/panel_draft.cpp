#include "editing/panel_draft.h"

#include "config.h"
#include "errors.h"
#include "figures.h"
#include "saved_file.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace qd {

namespace {

Q_LOGGING_CATEGORY(lcDraft, "quotedesk.editing.draft", QtWarningMsg)

constexpr int DRAFT_VERSION = 1;

QJsonObject item_json(const QuoteItem& item) {
    return QJsonObject{
        {QStringLiteral("product_name"), item.product_name},
        {QStringLiteral("product_detail"), item.product_detail},
        {QStringLiteral("source_url"), item.source_url},
        {QStringLiteral("unit_price"), item.unit_price},
        {QStringLiteral("quantity"), item.quantity},
        {QStringLiteral("unit"), item.unit},
        {QStringLiteral("margin_rate"), item.margin_rate},
        {QStringLiteral("round_unit"), item.round_unit},
        {QStringLiteral("round_mode"), item.round_mode},
        {QStringLiteral("sale_price"), item.sale_price},
        {QStringLiteral("tax_included"), item.tax_included},
        {QStringLiteral("tax_rate"), item.tax_rate},
    };
}

QuoteItem item_from_json(const QJsonObject& o) {
    QuoteItem item;
    item.product_name = o.value(QStringLiteral("product_name")).toString();
    item.product_detail = o.value(QStringLiteral("product_detail")).toString();
    item.source_url = o.value(QStringLiteral("source_url")).toString();
    item.unit_price = o.value(QStringLiteral("unit_price")).toDouble();
    item.quantity = o.value(QStringLiteral("quantity")).toDouble(1);
    item.unit = o.value(QStringLiteral("unit")).toString(item.unit);
    item.margin_rate = o.value(QStringLiteral("margin_rate")).toDouble();
    item.round_unit = o.value(QStringLiteral("round_unit")).toInteger(1);
    item.round_mode = o.value(QStringLiteral("round_mode")).toString(item.round_mode);
    item.sale_price = o.value(QStringLiteral("sale_price")).toDouble();
    item.tax_included = o.value(QStringLiteral("tax_included")).toBool();
    item.tax_rate = o.value(QStringLiteral("tax_rate")).toInt(item.tax_rate);
    return item;
}

QJsonObject content_json(const PanelDraft& draft) {
    QJsonArray items;
    for (const QuoteItem& item : draft.items)
        items.append(item_json(item));
    return QJsonObject{
        {QStringLiteral("document_type"), draft.document_type},
        {QStringLiteral("customer_name"), draft.customer_name},
        {QStringLiteral("project_name"), draft.project_name},
        {QStringLiteral("notes"), draft.notes},
        {QStringLiteral("date"), draft.date},
        {QStringLiteral("honorific"), draft.honorific},
        {QStringLiteral("withholding"), draft.withholding},
        {QStringLiteral("prices_include_tax"), draft.prices_include_tax},
        {QStringLiteral("items"), items},
    };
}

} // namespace

QString DRAFT_PATH() {
    return QDir(DATA_DIR()).filePath(QStringLiteral("unsaved_quote.json"));
}

QString set_aside_draft_file_name(const QDateTime& time) {
    return QStringLiteral("未保存の見積_") + time.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".json");
}

QByteArray draft_json(const PanelDraft& draft) {
    QJsonObject o = content_json(draft);
    o.insert(QStringLiteral("version"), DRAFT_VERSION);
    if (draft.quote_id)
        o.insert(QStringLiteral("quote_id"), *draft.quote_id);
    if (draft.quote_id && draft.revision)
        o.insert(QStringLiteral("revision"), *draft.revision);
    if (draft.merge_ids) {
        QJsonArray ids;
        for (const qint64 id : *draft.merge_ids)
            ids.append(id);
        o.insert(QStringLiteral("merge_ids"), ids);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<PanelDraft> parse_draft(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    if (o.value(QStringLiteral("version")).toInt() != DRAFT_VERSION || !o.value(QStringLiteral("items")).isArray())
        return std::nullopt;
    PanelDraft draft;
    if (o.value(QStringLiteral("quote_id")).isDouble())
        draft.quote_id = o.value(QStringLiteral("quote_id")).toInteger();
    if (draft.quote_id && o.value(QStringLiteral("revision")).isDouble())
        draft.revision = o.value(QStringLiteral("revision")).toInt();
    if (o.value(QStringLiteral("merge_ids")).isArray()) {
        QList<qint64> ids;
        for (const QJsonValue& id : o.value(QStringLiteral("merge_ids")).toArray())
            ids.append(id.toInteger());
        draft.merge_ids = ids;
    }
    draft.document_type = o.value(QStringLiteral("document_type")).toString(DOC_TYPE_QUOTE);
    draft.customer_name = o.value(QStringLiteral("customer_name")).toString();
    draft.project_name = o.value(QStringLiteral("project_name")).toString();
    draft.notes = o.value(QStringLiteral("notes")).toString();
    draft.date = o.value(QStringLiteral("date")).toString();
    draft.honorific = o.value(QStringLiteral("honorific")).toString(HONORIFIC_COMPANY);
    draft.withholding = o.value(QStringLiteral("withholding")).toBool(false);
    for (const QJsonValue& item : o.value(QStringLiteral("items")).toArray())
        draft.items.append(item_from_json(item.toObject()));
    draft.prices_include_tax =
        o.value(QStringLiteral("prices_include_tax")).toBool(prices_include_tax(draft.items));
    return draft;
}

QByteArray draft_content_key(const PanelDraft& draft) {
    return QJsonDocument(content_json(draft)).toJson(QJsonDocument::Compact);
}

void write_draft_file(const QString& path, const PanelDraft& draft) {
    // The last good draft stays until a complete new one has replaced it.
    write_file_proven(path, draft_json(draft), QStringLiteral("未保存の内容"));
}

std::optional<PanelDraft> read_draft_file(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDraft).noquote() << QStringLiteral("未保存の内容を読めません:") << path << file.errorString();
        return std::nullopt;
    }
    std::optional<PanelDraft> draft = parse_draft(file.readAll());
    if (!draft)
        qCWarning(lcDraft).noquote() << QStringLiteral("未保存の内容のファイルが壊れています:") << path;
    return draft;
}

void remove_draft_file(const QString& path) {
    if (QFile::exists(path) && !QFile::remove(path))
        qCWarning(lcDraft).noquote() << QStringLiteral("未保存の内容のファイルを削除できません:") << path;
}

} // namespace qd
