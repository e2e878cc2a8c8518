#include "pages/sales_pages.h"

#include "db/payment_store.h"
#include "db/sales_store.h"
#include "figures.h"
#include "pages/list_page_parts.h"
#include "pages/page_frame.h"
#include "text.h"

#include <QJsonArray>
#include <QJsonObject>

namespace qd {

namespace {

const QString REFRESH_TOOLTIP = QStringLiteral("購買ノートの仕入れ記録を今すぐ再同期します");

struct Column {
    QString heading;
    bool fit = false; // as wide as its longest text: dates and figures are never cut
};

struct SummaryItem {
    QString label;
    QString value;
    QString value_class = {};
    QString value_id = {}; // for in-place updates
};

// A flat row of cellRows (cell_rows.js), written straight as script JSON: a cell is its text
// alone, taking its column's class and tooltip, or [text, class or null, tooltip or null] (and
// the command of a link); then the row's id, for a table that has them; then its own search key
// when the page cannot search the key cells' texts as they are shown.
class FlatRow {
  public:
    explicit FlatRow(QString& out) : out_(out) { out_ += u'['; }
    void text(QStringView text) {
        next();
        append_script_json(out_, text);
    }
    void cell(QStringView text, QStringView cell_class, QStringView tooltip, QStringView command = {}) {
        next();
        out_ += u'[';
        append_script_json(out_, text);
        out_ += u',';
        optional_text(cell_class);
        out_ += u',';
        optional_text(tooltip);
        if (!command.isEmpty()) {
            out_ += u',';
            append_script_json(out_, command);
        }
        out_ += u']';
    }
    void id(qint64 id) {
        next();
        out_ += QString::number(id);
    }
    // `shown`: the key cells' texts as the row shows them; `searched`: what the search must
    // find in them (a name left empty is shown as "(未入力)" but searched as empty).
    void end(const QStringList& shown, const QStringList& searched) {
        const QString key = searched.join(u' ').toLower();
        if (key != shown.join(u' ')) {
            next();
            append_script_json(out_, key);
        }
        out_ += u']';
    }

  private:
    void next() {
        if (!first_)
            out_ += u',';
        first_ = false;
    }
    void optional_text(QStringView text) {
        if (text.isEmpty())
            out_ += QLatin1String("null");
        else
            append_script_json(out_, text);
    }
    QString& out_;
    bool first_ = true;
};

// The table with its rows in a data island, built by the page's script with `empty_text` when
// there are none.
// `more_options`: JSON of further options of cellRows (cell_rows.js), or empty.
QString table_html(const QString& id, const QList<Column>& columns, const RowIslands& islands,
                   const QString& empty_text, const QString& search_id = {}, const QString& more_options = {}) {
    QString html = QStringLiteral("<div class=\"table-scroll\">\n<table class=\"list resizable\" id=\"") +
                   id + QStringLiteral("\">\n<thead><tr>");
    QStringList fit_columns;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // A short heading of a fitted column is kept whole ("数量" over one-digit figures); a long
        // one wraps.
        const bool keep_heading = columns[i].fit && columns[i].heading.size() <= 5;
        html += (keep_heading ? QStringLiteral("<th data-min=\"") + html_escape(columns[i].heading) +
                                    QStringLiteral("\">")
                              : QStringLiteral("<th>")) +
                html_escape(columns[i].heading) + QStringLiteral("</th>");
        if (columns[i].fit)
            fit_columns << QString::number(i);
    }
    html += QStringLiteral("</tr></thead>\n<tbody>\n</tbody>\n</table>\n</div>\n");
    html += islands.first;
    html += script_element(QStringLiteral("cellRows(") + script_json(id) + QStringLiteral(", ") +
                           script_json(search_id) + QStringLiteral(", ") + script_json(empty_text) +
                           QStringLiteral(", [") + fit_columns.join(u',') + QStringLiteral("]") +
                           (more_options.isEmpty() ? QString() : QStringLiteral(", ") + more_options) +
                           QStringLiteral(");"));
    html += islands.rest;
    return html;
}

QString summary_html(const QList<SummaryItem>& items) {
    QString html = QStringLiteral("<div class=\"summary\">\n");
    for (const SummaryItem& item : items) {
        html += QStringLiteral("<div class=\"summary-item\"><div class=\"summary-label\">") +
                html_escape(item.label) + QStringLiteral("</div><div class=\"summary-value");
        if (!item.value_class.isEmpty())
            html += u' ' + item.value_class;
        html += u'"';
        if (!item.value_id.isEmpty())
            html += QStringLiteral(" id=\"") + item.value_id + u'"';
        html += u'>' + html_escape(item.value) + QStringLiteral("</div></div>\n");
    }
    return html + QStringLiteral("</div>\n");
}

QString toolbar_html(const QString& placeholder, const QString& screen, const QString& extra_buttons = {}) {
    const QString escaped = html_escape(placeholder);
    return QStringLiteral("<div class=\"toolbar\">\n<input type=\"search\" id=\"search\" class=\"search\" "
                          "autocomplete=\"off\" placeholder=\"") +
           escaped + QStringLiteral("\" aria-label=\"") + escaped + QStringLiteral("\">\n") +
           QStringLiteral("<button type=\"button\" class=\"btn\" id=\"refresh\" data-cmd=\"") + screen +
           QStringLiteral("-refresh\" data-arg=\"1\"") + tooltip_attribute(REFRESH_TOOLTIP) +
           QStringLiteral(
               ">↻ 更新</button>\n<button type=\"button\" class=\"btn\" id=\"export-csv\" data-cmd=\"") +
           screen + QStringLiteral("-export-csv\" data-arg=\"1\">CSVエクスポート</button>\n") + extra_buttons +
           QStringLiteral("</div>\n");
}

// `content` builds its tables with cellRows, so the shared scripts come first.
QString render_sales_like_page(const QString& title, const QString& intro, const QString& content,
                               const QStringList& resizable_tables, const QString& screen,
                               const ThemeSettings& settings) {
    QString script;
    for (const QString& table : resizable_tables)
        script += QStringLiteral("makeColumnsResizable('") + table + QStringLiteral("');\n");

    PageContent page;
    page.title = title;
    page.head = page_script_element(u"list_page.js") + page_script_element(u"resizable_table.js") +
                page_script_element(u"cell_rows.js");
    page.style_files = {QStringLiteral("list_page.css"), QStringLiteral("resizable_table.css"),
                        QStringLiteral("sales_pages.css")};
    page.style = color_scheme_css(settings);
    page.body = QStringLiteral("<h1>") + html_escape(title) + QStringLiteral("</h1>\n") + intro + content +
                script_element(script);
    page.body_attributes = QStringLiteral("data-screen=\"") + screen + u'"';
    return render_page_frame(page, settings);
}

const QList<Column> INVENTORY_COLUMNS = {
    {QStringLiteral("仕入日"), true}, {QStringLiteral("商品名")},      {QStringLiteral("数量"), true},
    {QStringLiteral("仕入先")},       {QStringLiteral("金額"), true}, {QStringLiteral("操作"), true},
};

const QString INVENTORY_TABLE = QStringLiteral("inventoryTable");
const QString DISMISSED_TABLE = QStringLiteral("dismissedTable");
// The columns' classes and tooltips of the flat rows (FlatRow), searched in 仕入日, 商品名, 仕入先.
const QString INVENTORY_ROW_OPTIONS = QStringLiteral(
    "{\"keyColumns\":[0,1,3],\"ids\":true,"
    "\"cells\":[[null,1],[null,1],[\"num\",0],[null,1],[\"num\",0],[null,0]]}");

QString inventory_row(const PurchaseMirrorEntry& entry, const QString& command, const QString& label) {
    const QString date = entry.purchase_date.left(10);
    QString out;
    FlatRow row(out);
    row.text(date);
    row.text(entry.item_name);
    row.text(format_yen(entry.quantity));
    row.text(entry.supplier_name);
    row.text(yen_text(entry.total_price));
    row.cell(label, {}, {}, command);
    row.id(entry.id);
    const QStringList key{date, entry.item_name, entry.supplier_name};
    row.end(key, key);
    return out;
}

QString candidate_row(const PurchaseMirrorEntry& entry) {
    return inventory_row(entry, QStringLiteral("inventory-dismiss"), QStringLiteral("対象外にする"));
}

QString dismissed_row(const PurchaseMirrorEntry& entry) {
    return inventory_row(entry, QStringLiteral("inventory-restore"), QStringLiteral("在庫に戻す"));
}

QString count_text(qsizetype count) {
    return QString::number(count) + QStringLiteral("件");
}

double purchase_total(const QList<PurchaseMirrorEntry>& items) {
    double total = 0;
    for (const PurchaseMirrorEntry& entry : items)
        total += entry.total_price;
    return total;
}

QString dismissed_heading(qsizetype count) {
    return QStringLiteral("対象外にした項目（") + count_text(count) + QStringLiteral("）");
}

// The sales table's flat rows (FlatRow): searched in 発行日, 顧客名, 案件名, 商品名; folded,
// date over tax rate, customer over project, cost over purchase, sales over profit, product and
// quantity keeping columns of their own.
const QString SALES_ROW_OPTIONS = QStringLiteral(
    "{\"keyColumns\":[0,1,2,3],\"stack\":[[0,9],[1,2],[3],[4],[5,6],[7,8]],"
    "\"cells\":[[null,1],[null,1],[null,1],[null,1],[\"num\",0],[\"num\",0],[\"num faint\",0],"
    "[\"num\",0],[\"num profit\",0],[null,1]]}");

QString sales_row(const SalesItem& item, const QMap<qint64, PurchaseMirrorEntry>& matches_by_item_id) {
    const QString date = document_basis(item).left(10);
    QString out;
    out.reserve(300);
    FlatRow row(out);
    row.text(date);
    row.text(or_not_entered(item.customer_name));
    row.text(or_not_entered(item.project_name));
    row.text(item.product_name);
    row.text(quantity_text(item.quantity) + (item.unit.isEmpty() ? QStringLiteral("個") : item.unit));
    row.text(yen_text(item.unit_price));
    const auto match = matches_by_item_id.constFind(item.item_id);
    if (match != matches_by_item_id.cend())
        row.cell(QStringLiteral("✓ ") + yen_text(match->total_price), QStringLiteral("num matched"),
                 QStringLiteral("購買ノートの仕入れ記録と突合済み"));
    else
        row.text(QStringLiteral("—"));
    row.text(yen_text(line_amount(item)));
    row.text(yen_text(calc_line_profit(item)));
    row.text(QString::number(effective_tax_rate(item.tax_rate)) + QStringLiteral("%") +
             (item.tax_included ? QStringLiteral("（税込）") : QString()));
    row.end({date, or_not_entered(item.customer_name), or_not_entered(item.project_name), item.product_name},
            {date, item.customer_name, item.project_name, item.product_name});
    return out;
}

} // namespace

namespace {

const QString SALES_TABLE = QStringLiteral("salesTable");

QString sales_page(const SalesFigures& figures, const RowIslands& islands, const ThemeSettings& settings) {
    static const QList<Column> columns = {
        {QStringLiteral("発行日"), true},   {QStringLiteral("顧客名")},
        {QStringLiteral("案件名")},         {QStringLiteral("商品名")},
        {QStringLiteral("数量"), true},     {QStringLiteral("原価（見積時点）"), true},
        {QStringLiteral("実仕入額"), true}, {QStringLiteral("売上金額"), true},
        {QStringLiteral("想定粗利額"), true}, {QStringLiteral("税率"), true},
    };
    const QString intro = QStringLiteral(
        "<p class=\"lead\">請求書と、合計請求書で請求した納品書の明細を、請求日・納品日の新しい順に1行ずつ表示します"
        "（クオートデスクエクストラ機能）。「実仕入額」は購買ノートの仕入れ記録と突合できた場合のみ"
        "表示されます。</p>\n");
    const QString content =
        summary_html({
            {QStringLiteral("合計売上金額"), yen_text(figures.amount)},
            {QStringLiteral("合計想定粗利額"), yen_text(figures.profit()), QStringLiteral("profit")},
            {QStringLiteral("仕入れ記録との突合件数"),
             QString::number(figures.matched) + QStringLiteral(" / ") + QString::number(figures.lines) +
                 QStringLiteral("件")},
        }) +
        toolbar_html(QStringLiteral("日付・顧客名・案件名・商品名で検索..."), QStringLiteral("sales")) +
        table_html(SALES_TABLE, columns, islands, QStringLiteral("請求書化された見積がまだありません"),
                   QStringLiteral("search"), SALES_ROW_OPTIONS);
    return render_sales_like_page(SALES_PAGE_TITLE, intro, content, {SALES_TABLE}, QStringLiteral("sales"), settings);
}

QStringList sales_rows(const QList<SalesItem>& items, const QMap<qint64, PurchaseMirrorEntry>& matches_by_item_id) {
    return write_rows_in_parallel(items.size(),
                                  [&](qsizetype index) { return sales_row(items[index], matches_by_item_id); });
}

} // namespace

QString render_sales_page_html(const QList<SalesItem>& items,
                               const QMap<qint64, PurchaseMirrorEntry>& matches_by_item_id,
                               const QString& theme, const QString& font_scale_key) {
    SalesFigures figures;
    for (const SalesItem& item : items)
        figures.add(item, matches_by_item_id.contains(item.item_id));
    return sales_page(figures, row_data_islands(SALES_TABLE, sales_rows(items, matches_by_item_id)),
                      resolve_theme_settings(theme, font_scale_key));
}

QString render_staged_sales_page_html() {
    const SalesFigures figures = load_sales_figures();
    const QList<SalesItem> first = list_first_sales_items(STAGED_FIRST_ROWS);
    QList<qint64> item_ids;
    for (const SalesItem& item : first)
        item_ids << item.item_id;
    QString html = sales_page(
        figures, staged_row_islands(SALES_TABLE, sales_rows(first, get_purchase_mirror_matches_of(item_ids)), figures.lines),
        resolve_theme_settings({}, {}));
    // Last, so that nothing is left deferred when making the page fails.
    if (figures.lines > first.size()) {
        defer_later_rows([] { return sales_rows(list_invoiced_sales_items(), get_purchase_mirror_matches_by_item_id()); });
    }
    return html;
}

QString render_inventory_page_html(const QList<PurchaseMirrorEntry>& items,
                                   const QList<PurchaseMirrorEntry>& dismissed_items, const QString& theme,
                                   const QString& font_scale_key) {
    const ThemeSettings settings = resolve_theme_settings(theme, font_scale_key);

    QStringList rows;
    rows.reserve(items.size());
    for (const PurchaseMirrorEntry& entry : items)
        rows.append(candidate_row(entry));

    const QString intro = QStringLiteral(
        "<p class=\"lead\">購買ノートから同期した仕入れ記録のうち、売上明細とまだ突合していないものの一覧です"
        "（クオートデスクエクストラ機能）。</p>\n"
        "<p class=\"caution\">⚠ "
        "この一覧は確定した在庫数ではありません。突合は日付・仕入先・金額のあいまい一致のため、"
        "実際は既に販売済みなのに自動突合できていないだけの項目が混ざることがあります。"
        "既に販売済みと分かっている項目は「対象外にする」で在庫候補から外してください。</p>\n");
    QString content =
        summary_html({
            {QStringLiteral("在庫候補件数"), count_text(items.size()), {}, QStringLiteral("inventory-count")},
            {QStringLiteral("在庫候補の仕入金額合計"), yen_text(purchase_total(items)), {},
             QStringLiteral("inventory-total")},
        }) +
        toolbar_html(QStringLiteral("商品名・仕入先で検索..."), QStringLiteral("inventory"),
                     QStringLiteral("<button type=\"button\" class=\"btn\" id=\"suppliers\" "
                                    "data-cmd=\"inventory-suppliers\" data-arg=\"1\">仕入先の税区分</button>\n")) +
        table_html(INVENTORY_TABLE, INVENTORY_COLUMNS, row_data_islands(INVENTORY_TABLE, rows),
                   QStringLiteral("在庫候補（未突合の仕入れ記録）はありません"), QStringLiteral("search"),
                   INVENTORY_ROW_OPTIONS);

    // The section is there, hidden, while nothing is set aside: the first 対象外にする fills it in
    // place.
    QStringList dismissed;
    for (const PurchaseMirrorEntry& entry : dismissed_items)
        dismissed.append(dismissed_row(entry));
    content += QStringLiteral("<details class=\"dismissed\"") +
               (dismissed_items.isEmpty() ? QStringLiteral(" hidden") : QString()) +
               QStringLiteral(">\n<summary id=\"dismissed-count\">") + dismissed_heading(dismissed_items.size()) +
               QStringLiteral("</summary>\n") + table_html(DISMISSED_TABLE, INVENTORY_COLUMNS, row_data_islands(DISMISSED_TABLE, dismissed), {}, {},
                          INVENTORY_ROW_OPTIONS) +
               QStringLiteral("</details>\n") + page_script_element(u"inventory.js");
    return render_sales_like_page(INVENTORY_PAGE_TITLE, intro, content, {INVENTORY_TABLE, DISMISSED_TABLE},
                                  QStringLiteral("inventory"), settings);
}

QString inventory_patch_script(qint64 entry_id, const QList<PurchaseMirrorEntry>& items,
                               const QList<PurchaseMirrorEntry>& dismissed_items) {
    const auto index_in = [entry_id](const QList<PurchaseMirrorEntry>& list) {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].id == entry_id)
                return i;
        return qsizetype(-1);
    };
    const qsizetype candidate = index_in(items);
    const qsizetype set_aside = index_in(dismissed_items);
    if (candidate < 0 && set_aside < 0)
        return QStringLiteral("false");
    const bool now_dismissed = set_aside >= 0;
    const QString row = now_dismissed ? dismissed_row(dismissed_items[set_aside]) : candidate_row(items[candidate]);
    QJsonObject texts{
        {QStringLiteral("inventory-count"), count_text(items.size())},
        {QStringLiteral("inventory-total"), yen_text(purchase_total(items))},
    };
    if (!dismissed_items.isEmpty())
        texts.insert(QStringLiteral("dismissed-count"), dismissed_heading(dismissed_items.size()));
    return QStringLiteral("typeof qdInventoryMove === 'function' && qdInventoryMove(") + QString::number(entry_id) +
           QStringLiteral(", ") + script_json(now_dismissed ? INVENTORY_TABLE : DISMISSED_TABLE) +
           QStringLiteral(", ") + script_json(now_dismissed ? DISMISSED_TABLE : INVENTORY_TABLE) +
           QStringLiteral(", ") + row + QStringLiteral(", ") +
           QString::number(now_dismissed ? set_aside : candidate) + QStringLiteral(", ") + script_json(texts) +
           QStringLiteral(")");
}

} // namespace qd
