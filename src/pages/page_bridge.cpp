#include "pages/page_bridge.h"

#include "text.h"

#include <QHash>
#include <QJsonValue>
#include <QRandomGenerator>

namespace qd {

const QList<BridgeActionEntry>& bridge_actions() {
    using A = BridgeAction;
    constexpr auto N = BridgeArgument::WholeNumber;
    constexpr auto T = BridgeArgument::Text;
    constexpr auto X = BridgeArgument::None;
    static const QList<BridgeActionEntry> table{
        {QStringLiteral("edit"), N, A::EditShortcut, QStringLiteral("edit_shortcut_requested")},
        {QStringLiteral("delete"), N, A::DeleteShortcut, QStringLiteral("delete_shortcut_requested")},
        {QStringLiteral("open"), T, A::OpenScreen, QStringLiteral("open_screen_requested")},
        {QStringLiteral("quote-edit"), N, A::QuoteEdit, QStringLiteral("quote_edit_requested")},
        {QStringLiteral("quote-duplicate"), N, A::QuoteDuplicate,
         QStringLiteral("quote_duplicate_requested")},
        {QStringLiteral("quote-pdf-save"), N, A::QuotePdfSave, QStringLiteral("quote_pdf_requested")},
        {QStringLiteral("quote-pdf-open"), N, A::QuotePdfOpen, QStringLiteral("quote_pdf_open_requested")},
        {QStringLiteral("quote-pdf-fax"), N, A::QuotePdfFax, QStringLiteral("quote_pdf_fax_requested")},
        {QStringLiteral("quote-pdf-email"), N, A::QuotePdfEmail, QStringLiteral("quote_pdf_email_requested")},
        {QStringLiteral("quote-invoice"), N, A::QuoteInvoice, QStringLiteral("quote_invoice_requested")},
        {QStringLiteral("quote-invoice-discount"), N, A::QuoteInvoiceDiscount,
         QStringLiteral("quote_invoice_discount_requested")},
        {QStringLiteral("quote-open-urls"), N, A::QuoteOpenUrls, QStringLiteral("quote_open_urls_requested")},
        {QStringLiteral("quote-delete"), N, A::QuoteDelete, QStringLiteral("quote_delete_requested")},
        {QStringLiteral("quote-delete-bulk"), T, A::QuoteDeleteBulk,
         QStringLiteral("quote_delete_bulk_requested")},
        {QStringLiteral("quote-new-invoice"), X, A::QuoteNewInvoice,
         QStringLiteral("quote_new_invoice_requested")},
        {QStringLiteral("quote-merge"), T, A::QuoteMerge, QStringLiteral("quote_merge_requested")},
        {QStringLiteral("quote-clear-tax-included"), N, A::QuoteClearTaxIncluded,
         QStringLiteral("quote_clear_tax_included_requested")},
        {QStringLiteral("quote-mark-sent"), N, A::QuoteMarkSent, QStringLiteral("quote_mark_sent_requested")},
        {QStringLiteral("quote-mark-unsent"), N, A::QuoteMarkUnsent,
         QStringLiteral("quote_mark_unsent_requested")},
        {QStringLiteral("quote-payments"), N, A::QuotePayments, QStringLiteral("quote_payments_requested")},
        {QStringLiteral("delivery-note-pdf"), N, A::DeliveryNotePdf, QStringLiteral("delivery_note_pdf_requested")},
        {QStringLiteral("receipt-pdf"), N, A::ReceiptPdf, QStringLiteral("receipt_pdf_requested")},
        {QStringLiteral("quote-mark-won"), N, A::QuoteMarkWon, QStringLiteral("quote_mark_won_requested")},
        {QStringLiteral("quote-mark-lost"), N, A::QuoteMarkLost, QStringLiteral("quote_mark_lost_requested")},
        {QStringLiteral("quote-clear-outcome"), N, A::QuoteClearOutcome,
         QStringLiteral("quote_clear_outcome_requested")},
        {QStringLiteral("open-external"), T, A::OpenExternal, QStringLiteral("open_external_requested")},
        {QStringLiteral("customer-save"), T, A::CustomerSave, QStringLiteral("customer_save_requested")},
        {QStringLiteral("customer-delete"), N, A::CustomerDelete,
         QStringLiteral("customer_delete_requested")},
        {QStringLiteral("product-save"), T, A::ProductSave, QStringLiteral("product_save_requested")},
        {QStringLiteral("product-delete"), N, A::ProductDelete, QStringLiteral("product_delete_requested")},
        {QStringLiteral("settings-save"), T, A::SettingsSave, QStringLiteral("settings_save_requested")},
        {QStringLiteral("settings-pick-seal"), X, A::SettingsPickSeal,
         QStringLiteral("settings_pick_seal_requested")},
        {QStringLiteral("settings-clear-seal"), X, A::SettingsClearSeal,
         QStringLiteral("settings_clear_seal_requested")},
        {QStringLiteral("settings-pick-backup-dir"), X, A::SettingsPickBackupDir,
         QStringLiteral("settings_pick_backup_dir_requested")},
        {QStringLiteral("settings-reset-backup-dir"), X, A::SettingsResetBackupDir,
         QStringLiteral("settings_reset_backup_dir_requested")},
        {QStringLiteral("settings-detect-dropbox"), X, A::SettingsDetectDropbox,
         QStringLiteral("settings_detect_dropbox_requested")},
        {QStringLiteral("sales-export-csv"), X, A::SalesExportCsv,
         QStringLiteral("sales_export_csv_requested")},
        {QStringLiteral("sales-refresh"), X, A::SalesRefresh, QStringLiteral("sales_refresh_requested")},
        {QStringLiteral("inventory-refresh"), X, A::InventoryRefresh,
         QStringLiteral("inventory_refresh_requested")},
        {QStringLiteral("inventory-dismiss"), N, A::InventoryDismiss,
         QStringLiteral("inventory_dismiss_requested")},
        {QStringLiteral("inventory-restore"), N, A::InventoryRestore,
         QStringLiteral("inventory_restore_requested")},
        {QStringLiteral("inventory-export-csv"), X, A::InventoryExportCsv,
         QStringLiteral("inventory_export_csv_requested")},
    };
    return table;
}

std::optional<BridgeActionEntry> find_bridge_action(const QString& name) {
    static const QHash<QString, qsizetype> index = [] {
        QHash<QString, qsizetype> map;
        const auto& table = bridge_actions();
        for (qsizetype i = 0; i < table.size(); ++i)
            map.insert(table[i].name, i);
        return map;
    }();
    const auto it = index.constFind(name);
    if (it == index.constEnd())
        return std::nullopt;
    return bridge_actions().at(*it);
}

std::optional<qint64> parse_whole_number(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype start = 0;
    if (!trimmed.isEmpty() && (trimmed[0] == u'+' || trimmed[0] == u'-'))
        start = 1;
    if (start == trimmed.size())
        return std::nullopt;
    for (qsizetype i = start; i < trimmed.size(); ++i) {
        if (trimmed[i] < u'0' || trimmed[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt; // out of range
    return value;
}

std::optional<QList<qint64>> parse_id_list(const QString& text) {
    QList<qint64> ids;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
        const std::optional<qint64> id = parse_whole_number(piece);
        if (!id)
            return std::nullopt;
        ids.append(*id);
    }
    return ids;
}

std::optional<BridgeCommand> parse_bridge_message(const QString& message) {
    if (!message.startsWith(CONSOLE_MESSAGE_PREFIX))
        return std::nullopt;
    const QString rest = message.mid(CONSOLE_MESSAGE_PREFIX.size());
    const qsizetype colon = rest.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const std::optional<BridgeActionEntry> entry = find_bridge_action(rest.left(colon));
    if (!entry)
        return std::nullopt;
    const QString argument = rest.mid(colon + 1);

    BridgeCommand command;
    command.action = entry->action;
    switch (entry->argument) {
    case BridgeArgument::WholeNumber: {
        const std::optional<qint64> number = parse_whole_number(argument);
        if (!number)
            return std::nullopt;
        command.number = *number;
        break;
    }
    case BridgeArgument::Text:
        command.text = argument;
        break;
    case BridgeArgument::None:
        break;
    }
    return command;
}

bool is_generated_page_url(const QUrl& url) {
    return url.scheme() == GENERATED_PAGE_SCHEME;
}

QUrl generated_page_url(qint64 id) {
    QUrl url;
    url.setScheme(GENERATED_PAGE_SCHEME);
    url.setHost(GENERATED_PAGE_HOST);
    url.setPath(u'/' + QString::number(id));
    return url;
}

namespace {

const QString PART_PATH = QStringLiteral("/part/");

// The number after `prefix` in a generated address's path.
std::optional<qint64> number_after(const QUrl& url, const QString& prefix) {
    const QString path = url.path();
    if (!is_generated_page_url(url) || url.host() != GENERATED_PAGE_HOST || !path.startsWith(prefix))
        return std::nullopt;
    const QString digits = path.mid(prefix.size());
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 id = digits.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

} // namespace

std::optional<qint64> generated_page_id(const QUrl& url) {
    return number_after(url, QStringLiteral("/"));
}

QUrl generated_part_url(qint64 id) {
    QUrl url = generated_page_url(id);
    url.setPath(PART_PATH + QString::number(id));
    return url;
}

std::optional<qint64> generated_part_id(const QUrl& url) {
    return number_after(url, PART_PATH);
}

QString bridge_channel_token() {
    static const QString token = [] {
        QString hex;
        for (int i = 0; i < 4; ++i)
            hex += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        return QStringLiteral("[qd-bridge ") + hex + QStringLiteral("] ");
    }();
    return token;
}

QString console_bridge_script(const QString& token) {
    // Only a prefixed string first argument goes through the channel, alone; every other call
    // reaches the console unchanged.
    return QStringLiteral("(function () {\n"
                          "  var token = %1, prefix = %2;\n"
                          "  ['log', 'info', 'warn', 'error', 'debug', 'trace', 'dir', 'dirxml', 'table',\n"
                          "   'group', 'groupCollapsed'].forEach(function (name) {\n"
                          "    var original = console[name];\n"
                          "    if (typeof original !== 'function') return;\n"
                          "    console[name] = function (first) {\n"
                          "      if (typeof first === 'string' && first.lastIndexOf(prefix, 0) === 0)\n"
                          "        return original.call(console, token + first);\n"
                          "      return original.apply(console, arguments);\n"
                          "    };\n"
                          "  });\n"
                          "})();\n")
        .arg(script_json(QJsonValue(token)), script_json(QJsonValue(CONSOLE_MESSAGE_PREFIX)));
}

QByteArray with_console_bridge(const QString& html, const QString& token) {
    const QString script =
        QStringLiteral("<script>") + console_bridge_script(token) + QStringLiteral("</script>");
    qsizetype at = 0;
    while (at < html.size() && (html[at].isSpace() || html[at] == QChar(0xFEFF)))
        ++at;
    if (QStringView(html).mid(at).startsWith(QLatin1String("<!doctype"), Qt::CaseInsensitive)) {
        const qsizetype end = html.indexOf(u'>', at);
        if (end >= 0)
            return (html.left(end + 1) + script + html.mid(end + 1)).toUtf8();
    }
    return (script + html).toUtf8();
}

std::optional<BridgeCommand> accept_console_message(const QUrl& page_url, const QString& message,
                                                    const QString& token) {
    if (!is_generated_page_url(page_url) || token.isEmpty() || !message.startsWith(token))
        return std::nullopt;
    return parse_bridge_message(message.mid(token.size()));
}

const QList<FieldEntry>& field_entries() {
    static const QList<FieldEntry> entries{
        {FIELD_PRODUCT_NAME, QStringLiteral("を商品名欄へ")},
        {FIELD_PRICE, QStringLiteral("を価格欄へ")},
        {FIELD_PRODUCT_DETAIL, QStringLiteral("を商品詳細欄へ")},
    };
    return entries;
}

QString selection_preview(const QString& text) {
    // Counted in characters, so that a pair of surrogates is never cut in half.
    qsizetype units = 0;
    int characters = 0;
    while (units < text.size() && characters < SELECTION_PREVIEW_LENGTH) {
        units +=
            (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate())
                ? 2
                : 1;
        ++characters;
    }
    if (units >= text.size())
        return text;
    return text.left(units) + QStringLiteral("…");
}

QString field_entry_label(const QString& text, const QString& suffix) {
    return u'"' + selection_preview(text) + QStringLiteral("\" ") + suffix;
}

QRect selection_rect(const QPoint& a, const QPoint& b) {
    return QRect(QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y())),
                 QPoint(qMax(a.x(), b.x()), qMax(a.y(), b.y())));
}

bool is_capture_region(const QRect& rect) {
    return rect.width() > MIN_CAPTURE_EXTENT && rect.height() > MIN_CAPTURE_EXTENT;
}

QRect crop_box(const QRect& rect, double device_pixel_ratio) {
    const double r = device_pixel_ratio;
    const int left = int(round_half_even(rect.x() * r));
    const int top = int(round_half_even(rect.y() * r));
    const int right = int(round_half_even((rect.x() + rect.width()) * r));
    const int bottom = int(round_half_even((rect.y() + rect.height()) * r));
    return QRect(left, top, right - left, bottom - top);
}

} // namespace qd
