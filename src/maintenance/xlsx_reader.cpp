#include "maintenance/xlsx_reader.h"

#include "errors.h"
#include "maintenance/zip_archive.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cmath>

namespace qd {

namespace {

constexpr int MAX_SHEET_ROWS = 1048576;
constexpr int MAX_SHEET_COLUMNS = 16384;

[[noreturn]] void fail(const QString& what) {
    throw ValueError(QStringLiteral("Excelブックとして読み込めません: ") + what);
}

bool is_true(QStringView value) {
    return value == u"1" || value == u"true";
}

// "_x000D_" and the like: characters XML cannot carry, as Excel writes them.
QString unescape_xstring(const QString& text) {
    if (!text.contains(u"_x"))
        return text;
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    auto it = escape.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// Package part names: "xl/worksheets/sheet1.xml". Targets are relative to the part's folder
// unless they start with "/".
QString resolve_target(const QString& base_folder, const QString& target) {
    QStringList parts;
    if (!target.startsWith(u'/'))
        parts = base_folder.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (part != u".") {
            parts << part;
        }
    }
    return parts.join(u'/');
}

QString folder_of(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

// Walks every element; `start` sees each start tag.
template <typename Start> void for_each_element(QXmlStreamReader& xml, Start&& start) {
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement)
            start(xml);
    }
}

struct Relationship {
    QString type; // the last segment of the type URI: "officeDocument", "worksheet", ...
    QString target;
};

class Package {
  public:
    explicit Package(const QString& path) : archive_(path) {}

    bool has(const QString& part) const { return archive_.find(part).has_value(); }

    // Runs `parse` over the part; read errors of the entry win over the XML error they cause.
    template <typename Parse> void parse(const QString& part, Parse&& parse_function) const {
        const std::optional<qint64> index = archive_.find(part);
        if (!index)
            fail(part + QStringLiteral(" がありません"));
        std::unique_ptr<ZipEntryDevice> device = archive_.open_device(*index);
        QXmlStreamReader xml(device.get());
        parse_function(xml);
        if (device->failed())
            throw FileError(QStringLiteral("ZIPファイルの項目を読めません: ") + device->errorString());
        if (xml.hasError())
            fail(QStringLiteral("%1 (%2 行目): %3").arg(part).arg(xml.lineNumber()).arg(xml.errorString()));
    }

    QHash<QString, Relationship> relationships(const QString& part) const {
        const QString rels =
            resolve_target(folder_of(part), QStringLiteral("_rels/") + part.mid(part.lastIndexOf(u'/') + 1) +
                                                QStringLiteral(".rels"));
        QHash<QString, Relationship> result;
        if (!has(rels))
            return result;
        parse(rels, [&](QXmlStreamReader& xml) {
            for_each_element(xml, [&](QXmlStreamReader& x) {
                const QXmlStreamAttributes a = x.attributes();
                if (x.name() != u"Relationship" || a.value(QLatin1StringView("TargetMode")) == u"External")
                    return;
                const QString type = a.value(QLatin1StringView("Type")).toString();
                result.insert(
                    a.value(QLatin1StringView("Id")).toString(),
                    {type.mid(type.lastIndexOf(u'/') + 1),
                     resolve_target(folder_of(part), a.value(QLatin1StringView("Target")).toString())});
            });
        });
        return result;
    }

  private:
    ZipReader archive_;
};

// What is left of the limits while one workbook is read.
struct Budget {
    XlsxLimits limits;
    qsizetype cells_left = 0;
    bool cut = false;

    // The text kept of `text`: at most one cell's worth.
    QString capped(QString text) {
        if (text.size() > limits.text_chars) {
            text.truncate(limits.text_chars);
            cut = true;
        }
        return text;
    }
};

// The text of a shared or inline string: plain, or the runs of rich text. Phonetic guides
// (furigana) are not part of the text. Beyond one cell's worth the characters are read past
// without being kept.
QString read_rich_text(QXmlStreamReader& xml, Budget& budget) {
    QString text;
    const auto end_name = xml.name().toString();
    int text_depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == end_name && text_depth == 0)
                break;
            if (xml.name() == u"t" && text_depth > 0)
                --text_depth;
            continue;
        }
        if (token == QXmlStreamReader::Characters && text_depth > 0) {
            const qsizetype room = budget.limits.text_chars - text.size();
            if (xml.text().size() > room)
                budget.cut = true;
            if (room > 0)
                text += xml.text().left(room);
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"t")
            ++text_depth;
        else if (xml.name() == u"rPh" || xml.name() == u"rPr" || xml.name() == u"phoneticPr")
            xml.skipCurrentElement();
    }
    return unescape_xstring(text);
}

struct CellFormat {
    bool bold = false;
    QString fill_rgb;
    bool date = false;
};

// Format ids Excel does not write into the file. 14-22 and 45-47 are dates and times
// everywhere; 27-36 and 50-58 are the dates and times of the East Asian locales (年月日, 和暦).
bool is_builtin_date_format(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

QList<CellFormat> read_styles(const Package& package, const QString& part) {
    QHash<int, QString> number_formats;
    QList<bool> font_bold;
    QList<QString> fill_rgb;
    struct Xf {
        int number_format = 0;
        int font = 0;
        int fill = 0;
    };
    QList<Xf> xfs;

    package.parse(part, [&](QXmlStreamReader& xml) {
        QString section; // the top-level list being read
        int depth = 0;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::EndElement) {
                if (--depth == 1)
                    section.clear();
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            ++depth;
            const QStringView name = xml.name();
            const QXmlStreamAttributes a = xml.attributes();
            if (depth == 2) {
                section = name.toString();
            } else if (section == u"numFmts" && name == u"numFmt") {
                number_formats.insert(a.value(QLatin1StringView("numFmtId")).toInt(),
                                      a.value(QLatin1StringView("formatCode")).toString());
            } else if (section == u"fonts" && depth == 3 && name == u"font") {
                font_bold << false;
            } else if (section == u"fonts" && depth == 4 && name == u"b" && !font_bold.isEmpty()) {
                font_bold.last() =
                    !a.hasAttribute(QLatin1StringView("val")) || is_true(a.value(QLatin1StringView("val")));
            } else if (section == u"fills" && depth == 3 && name == u"fill") {
                fill_rgb << QString();
            } else if (section == u"fills" && name == u"fgColor" && !fill_rgb.isEmpty()) {
                static const QRegularExpression argb(QStringLiteral("^[0-9A-Fa-f]{8}$"));
                const QString rgb = a.value(QLatin1StringView("rgb")).toString();
                if (argb.match(rgb).hasMatch() && rgb != u"00000000")
                    fill_rgb.last() = rgb.right(6);
            } else if (section == u"cellXfs" && depth == 3 && name == u"xf") {
                xfs.append({a.value(QLatin1StringView("numFmtId")).toInt(),
                            a.value(QLatin1StringView("fontId")).toInt(),
                            a.value(QLatin1StringView("fillId")).toInt()});
            }
        }
    });

    QList<CellFormat> formats;
    formats.reserve(xfs.size());
    for (const Xf& xf : std::as_const(xfs)) {
        CellFormat format;
        format.bold = font_bold.value(xf.font, false);
        format.fill_rgb = fill_rgb.value(xf.fill);
        const auto custom = number_formats.constFind(xf.number_format);
        format.date = custom != number_formats.constEnd() ? is_date_format(*custom)
                                                          : is_builtin_date_format(xf.number_format);
        formats << format;
    }
    return formats;
}

// Reading stops at the limits: the rest of the part is never parsed.
QStringList read_shared_strings(const Package& package, const QString& part, Budget& budget) {
    QStringList strings;
    qsizetype chars = 0;
    package.parse(part, [&](QXmlStreamReader& xml) {
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"si")
                continue;
            if (strings.size() >= budget.limits.shared_strings || chars >= budget.limits.shared_string_chars) {
                budget.cut = true;
                return;
            }
            strings << read_rich_text(xml, budget);
            chars += strings.last().size();
        }
    });
    return strings;
}

// "B12" -> row 12, column 2.
bool parse_cell_reference(QStringView reference, int* row, int* column) {
    qsizetype i = 0;
    while (i < reference.size() && reference[i].isLetter())
        ++i;
    bool ok = false;
    const int r = reference.mid(i).toInt(&ok);
    const int c = xlsx_column_number(reference.left(i));
    if (!ok || c == 0 || r < 1 || r > MAX_SHEET_ROWS || reference.mid(i).startsWith(u'+'))
        return false;
    *row = r;
    *column = c;
    return true;
}

bool parse_range(QStringView reference, XlsxRange* range) {
    const qsizetype colon = reference.indexOf(u':');
    const QStringView first = colon < 0 ? reference : reference.left(colon);
    const QStringView last = colon < 0 ? reference : reference.mid(colon + 1);
    if (!parse_cell_reference(first, &range->first_row, &range->first_column) ||
        !parse_cell_reference(last, &range->last_row, &range->last_column))
        return false;
    if (range->first_row > range->last_row)
        std::swap(range->first_row, range->last_row);
    if (range->first_column > range->last_column)
        std::swap(range->first_column, range->last_column);
    return true;
}

struct DateSystem {
    bool from_1904 = false;
};

// Spreadsheet serial numbers: days since the epoch, with the fraction as the time of day,
// rounded to the millisecond. The 1900 system counts the non-existent 29 February 1900, so
// serials before it start a day later.
void set_serial_date(XlsxCell& cell, double serial, const DateSystem& system) {
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0)
        return; // not a date Excel can show; the number stays
    qint64 milliseconds = qint64(std::llround((serial - std::floor(serial)) * 86400000.0));
    qint64 days = qint64(std::floor(serial));
    if (milliseconds >= 86400000) {
        milliseconds -= 86400000;
        ++days;
    }
    const QTime time_of_day = QTime::fromMSecsSinceStartOfDay(int(milliseconds));
    if (serial < 1) {
        cell.type = XlsxCell::Type::Time;
        cell.time = time_of_day;
        return;
    }
    QDate epoch = system.from_1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    if (!system.from_1904 && serial < 60)
        epoch = QDate(1899, 12, 31);
    cell.type = XlsxCell::Type::DateTime;
    cell.date_time = QDateTime(epoch.addDays(days), time_of_day);
}

void set_iso_date(XlsxCell& cell, const QString& text) {
    QDateTime value = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!value.isValid())
        value = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
    if (!value.isValid()) {
        cell.type = XlsxCell::Type::Text;
        cell.text = text;
        return;
    }
    cell.type = XlsxCell::Type::DateTime;
    cell.date_time = QDateTime(value.date(), value.time());
}

void read_worksheet(const Package& package, const QString& part, XlsxSheet& sheet, const QStringList& strings,
                    const QList<CellFormat>& formats, const DateSystem& system, int keep_rows,
                    int keep_columns, Budget& budget) {
    int used_row = 0;
    int used_column = 0;
    package.parse(part, [&](QXmlStreamReader& xml) {
        int current_row = 0;
        int next_column = 1;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = xml.name();
            if (name == u"row") {
                const QStringView r = xml.attributes().value(QLatin1StringView("r"));
                current_row = r.isEmpty() ? current_row + 1 : r.toInt();
                if (current_row < 1 || current_row > MAX_SHEET_ROWS)
                    fail(part + QStringLiteral(": 行番号が不正です"));
                next_column = 1;
            } else if (name == u"c") {
                const QXmlStreamAttributes a = xml.attributes();
                int row = current_row;
                int column = next_column;
                if (const QStringView r = a.value(QLatin1StringView("r")); !r.isEmpty()) {
                    if (!parse_cell_reference(r, &row, &column))
                        fail(part + QStringLiteral(": セル番地が不正です: ") + r.toString());
                } else if (row < 1) {
                    row = 1;
                }
                next_column = column + 1;
                const QString type = a.value(QLatin1StringView("t")).toString();
                const int style = a.value(QLatin1StringView("s")).toInt();

                // The cell's children: the cached value, an inline string, the formula.
                QString value;
                bool has_value = false;
                QString inline_text;
                bool has_inline = false;
                while (!xml.atEnd()) {
                    const QXmlStreamReader::TokenType token = xml.readNext();
                    if (token == QXmlStreamReader::EndElement && xml.name() == u"c")
                        break;
                    if (token != QXmlStreamReader::StartElement)
                        continue;
                    if (xml.name() == u"v") {
                        value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                        // Writers that calculate nothing (openpyxl) leave an empty <v/> beside
                        // the formula: no value yet, not a broken number.
                        has_value = !value.trimmed().isEmpty();
                    } else if (xml.name() == u"is") {
                        inline_text = read_rich_text(xml, budget);
                        has_inline = true;
                    } else {
                        xml.skipCurrentElement();
                    }
                }

                used_row = std::max(used_row, row);
                used_column = std::max(used_column, column);
                if (row > keep_rows || column > keep_columns)
                    continue;
                if (budget.cells_left <= 0) {
                    budget.cut = true;
                    continue;
                }

                XlsxCell cell;
                const CellFormat format = formats.value(style);
                cell.bold = format.bold;
                cell.fill_rgb = format.fill_rgb;
                if (type == u"inlineStr") {
                    if (has_inline) {
                        cell.type = XlsxCell::Type::Text;
                        cell.text = inline_text;
                    }
                } else if (!has_value) {
                    // Empty, or a formula never calculated.
                } else if (type == u"s") {
                    bool ok = false;
                    const int index = value.trimmed().toInt(&ok);
                    // Strings past the limits were not read: such a cell shows empty.
                    const bool unread = budget.cut && index >= strings.size();
                    if (!ok || index < 0 || (index >= strings.size() && !unread))
                        fail(part + QStringLiteral(": 共有文字列の番号が不正です: ") + value);
                    cell.type = XlsxCell::Type::Text;
                    if (!unread)
                        cell.text = strings[index];
                } else if (type == u"str" || type == u"e") {
                    cell.type = XlsxCell::Type::Text;
                    cell.text = budget.capped(unescape_xstring(value));
                } else if (type == u"b") {
                    cell.type = XlsxCell::Type::Boolean;
                    cell.text = value.trimmed() == u"0" ? QStringLiteral("0") : QStringLiteral("1");
                } else if (type == u"d") {
                    set_iso_date(cell, value.trimmed());
                } else {
                    bool ok = false;
                    cell.text = value.trimmed();
                    cell.number = cell.text.toDouble(&ok);
                    if (!ok)
                        fail(part + QStringLiteral(": 数値が不正です: ") + value);
                    cell.type = XlsxCell::Type::Number;
                    if (format.date)
                        set_serial_date(cell, cell.number, system);
                }
                sheet.cells.insert(XlsxSheet::key(row, column), cell);
                --budget.cells_left;
            } else if (name == u"mergeCell") {
                XlsxRange range;
                if (parse_range(xml.attributes().value(QLatin1StringView("ref")), &range)) {
                    sheet.merged << range;
                    used_row = std::max(used_row, range.last_row);
                    used_column = std::max(used_column, range.last_column);
                }
            }
        }
    });
    sheet.max_row = std::max(1, used_row);
    sheet.max_column = std::max(1, used_column);
}

} // namespace

const XlsxCell* XlsxSheet::cell(int row, int column) const {
    const auto it = cells.constFind(key(row, column));
    return it == cells.constEnd() ? nullptr : &*it;
}

int xlsx_column_number(QStringView letters) {
    if (letters.isEmpty() || letters.size() > 3)
        return 0;
    int number = 0;
    for (const QChar c : letters) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            return 0;
        number = number * 26 + (u - u'A' + 1);
    }
    return number <= MAX_SHEET_COLUMNS ? number : 0;
}

bool is_date_format(const QString& format_code) {
    if (format_code.isEmpty() || format_code.compare(u"General", Qt::CaseInsensitive) == 0)
        return false;
    const QString first = format_code.section(u';', 0, 0);
    // Bracketed colours, conditions and locales ([Red], [$-411]) are dropped; elapsed time
    // ([h], [mm], [ss]) stays.
    static const QRegularExpression noise(
        QStringLiteral(R"(\[(?!(?:h+|m+|s+)\])[^\]]*\]|"[^"]*"|\\.|_.|\*.)"),
        QRegularExpression::CaseInsensitiveOption);
    QString stripped = first;
    stripped.remove(noise);
    static const QRegularExpression date_parts(QStringLiteral("[dmhysDMHYS]"));
    return date_parts.match(stripped).hasMatch();
}

XlsxWorkbook read_xlsx(const QString& path, int keep_rows, int keep_columns, const XlsxLimits& limits) {
    if (!QFileInfo(path).isFile())
        throw FileError(QStringLiteral("ファイルがありません: ") + path);
    const Package package(path);

    QString workbook_part = QStringLiteral("xl/workbook.xml");
    for (const Relationship& rel : package.relationships(QString())) {
        if (rel.type == u"officeDocument")
            workbook_part = rel.target;
    }
    if (!package.has(workbook_part))
        fail(QStringLiteral("ブック (%1) がありません").arg(workbook_part));

    struct SheetEntry {
        QString name;
        QString relationship;
    };
    QList<SheetEntry> sheet_entries;
    DateSystem system;
    package.parse(workbook_part, [&](QXmlStreamReader& xml) {
        for_each_element(xml, [&](QXmlStreamReader& x) {
            const QXmlStreamAttributes a = x.attributes();
            if (x.name() == u"workbookPr") {
                system.from_1904 = is_true(a.value(QLatin1StringView("date1904")));
            } else if (x.name() == u"sheet") {
                QString id;
                for (const QXmlStreamAttribute& attribute : a) {
                    if (attribute.name() == u"id" && !attribute.namespaceUri().isEmpty())
                        id = attribute.value().toString();
                }
                sheet_entries.append({a.value(QLatin1StringView("name")).toString(), id});
            }
        });
    });

    const QHash<QString, Relationship> rels = package.relationships(workbook_part);
    QString strings_part;
    QString styles_part;
    for (const Relationship& rel : rels) {
        if (rel.type == u"sharedStrings")
            strings_part = rel.target;
        else if (rel.type == u"styles")
            styles_part = rel.target;
    }
    Budget budget{limits, limits.cells};
    const QStringList strings = strings_part.isEmpty() || !package.has(strings_part)
                                    ? QStringList()
                                    : read_shared_strings(package, strings_part, budget);
    const QList<CellFormat> formats = styles_part.isEmpty() || !package.has(styles_part)
                                          ? QList<CellFormat>()
                                          : read_styles(package, styles_part);

    XlsxWorkbook workbook;
    for (const SheetEntry& entry : std::as_const(sheet_entries)) {
        const auto rel = rels.constFind(entry.relationship);
        // Chart sheets and dialog sheets hold no cells.
        if (rel == rels.constEnd() || rel->type != u"worksheet")
            continue;
        XlsxSheet sheet;
        sheet.name = entry.name;
        read_worksheet(package, rel->target, sheet, strings, formats, system, keep_rows, keep_columns, budget);
        workbook.sheets << std::move(sheet);
    }
    if (workbook.sheets.isEmpty())
        fail(QStringLiteral("ワークシートがありません"));
    workbook.cut = budget.cut;
    return workbook;
}

} // namespace qd
