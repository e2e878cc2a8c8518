#pragma once
// What the management pages (document lists, masters, sales, inventory) have in common: their
// base style, the row search and the click bridge of their command links and buttons.
#include "pages/theme.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

class QJsonArray;

namespace qd {

// Their script and style are the page files "list_page.js" and "list_page.css" (page_file).

// The colour scheme of the browser's own controls (check boxes, scroll bars), so that they match
// a light or a dark theme.
QString color_scheme_css(const ThemeSettings& theme);

// `code` as a script element.
QString script_element(QStringView code);

// The rows of table `table_id` as the JSON data islands createRowList reads: `first` holds the
// first screenful and goes before the script that calls createRowList, so that those rows are
// built before the page has been read to its end; `rest`, empty for a short list, holds the
// other rows with the call that hands them over and goes after that script.
inline constexpr int FIRST_ISLAND_ROWS = 60;
struct RowIslands {
    QString first;
    QString rest;
};
RowIslands row_data_islands(const QString& table_id, const QJsonArray& rows);
// The same from rows already written as script JSON (append_script_json, ScriptJsonObject).
RowIslands row_data_islands(const QString& table_id, const QStringList& rows);

// The page with the rest rows of its long lists taken out, so that it can be served before them:
// each such island stays in `document`, empty, with data-src giving the address
// `next_part_address` returned for it, which the page's script reads the rows from; `parts` has
// the islands' JSON texts in page order. A page without them comes back whole.
struct SplitPage {
    QString document;
    QStringList parts;
};
SplitPage split_later_islands(const QString& html, const std::function<QString()>& next_part_address);

// A long list served before its rows have all been read: `first` is the first screenful as
// script JSON, `total` how many rows the whole list has. The first island says so (data-total,
// data-whole) and the later island stays empty: its rows, the whole list read again so that a
// write in between neither doubles nor drops a row, come from the part given to
// defer_later_part.
RowIslands staged_row_islands(const QString& table_id, const QStringList& first, qsizetype total);
// The rows a staged list is served with: a screenful and more.
inline constexpr int STAGED_FIRST_ROWS = 100;
// The rows of a later island as the program keeps them to hand the page a chunk at a time, so
// that neither side holds the whole rest as one text: the rows' UTF-8 texts back to back, with
// where each starts and ends.
inline constexpr int LATER_CHUNK_ROWS = 5000;
class RowChunks {
  public:
    RowChunks() = default;
    // The elements of a JSON array text (an island's content as written here).
    static RowChunks of_array(QStringView array);
    // Rows each written as script JSON.
    static RowChunks of_rows(const QStringList& rows);
    qsizetype size() const { return qsizetype(ends_.size()); }
    // {"rows":[rows from..from+count],"total":size(),"next":next}, without "next" when empty.
    QByteArray chunk(qsizetype from, qsizetype count, const QString& next) const;

  private:
    QByteArray text_;
    QList<qsizetype> starts_;
    QList<qsizetype> ends_;
};

// Called by a page generator on the thread that serves its page: `later` makes the JSON of the
// page's last later island, on a worker, after the page itself has been handed over.
void defer_later_part(std::function<QString()> later);
// The same from the rows, each as script JSON, so that no text of the whole rest is made.
void defer_later_rows(std::function<QStringList()> later);
// What defer_later_part or defer_later_rows left on this thread (empty when nothing), cleared.
std::function<RowChunks()> take_deferred_later_part();

// The script JSON of `count` rows, `write(i)` for row i, on several threads for a long list.
// `write` must be safe to run on any thread at once (read only shared data).
QStringList write_rows_in_parallel(qsizetype count, const std::function<QString(qsizetype)>& write);

// ` title="…"` with the text escaped.
QString tooltip_attribute(const QString& text);

} // namespace qd
