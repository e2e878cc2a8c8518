/*
 * Assembles a minimal workbook package from XML fragments that a test supplies. A test fills an
 * XlsxFixture and calls write, which wraps each fragment in its root element and adds it to the
 * archive as a part. While doing so it builds the workbook's sheet list and its relationships side
 * by side, and stores those two last, once every optional part has added its entry.
 * standard_styles gives a ready value for the styles field, whose formats cells pick by index.
 */
#pragma once
// Small .xlsx workbooks written part by part, as a spreadsheet program would save them, for
// the workbook reader and the spreadsheet page.
#include "maintenance/zip_archive.h"

#include <QString>
#include <QStringList>

namespace qd::test {

// The two XML fields are pasted in unchanged, so their text must already be escaped and well
// formed. Left empty, they give a worksheet with an empty sheetData element.
struct XlsxFixtureSheet {
    QString name;            // escaped here
    QString sheet_data = {}; // the <row> elements inside <sheetData>
    QString after_data = {}; // elements after <sheetData>, e.g. <mergeCells>
};

struct XlsxFixture {
    // Position sets the numbering: the first entry becomes sheetId 1, rId1 and
    // xl/worksheets/sheet1.xml.
    QList<XlsxFixtureSheet> sheets;
    // Cells refer to these by zero-based position, so order matters and duplicates are kept. An
    // empty list leaves the part out.
    QStringList shared_strings = {}; // the inner XML of each <si>
    QString styles = {};             // the inner XML of <styleSheet>; no styles part when empty
    // Sets the workbook flag only; serial numbers inside sheet_data are not shifted to match.
    bool date1904 = false;
    bool with_chart_sheet = false; // adds a chart sheet after the worksheets

    void write(const QString& path) const {
        const QString ns = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
        const QString rel_ns =
            QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
        const QString rel_type =
            QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
        const QString head =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
        // The ampersand has to go first: "A<B" becomes "A&lt;B", whereas replacing it last would
        // turn that into "A&amp;lt;B". The text is taken by value because replace edits in place.
        const auto escape = [](QString text) {
            return text.replace(u'&', QStringLiteral("&amp;"))
                .replace(u'<', QStringLiteral("&lt;"))
                .replace(u'"', QStringLiteral("&quot;"));
        };

        ZipWriter zip(path);
        zip.add_data(QStringLiteral("[Content_Types].xml"),
                     (head + QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                            "content-types\"><Default Extension=\"xml\" "
                                            "ContentType=\"application/xml\"/></Types>"))
                         .toUtf8());
        // A reader starts from this part, which leads it to xl/workbook.xml.
        zip.add_data(QStringLiteral("_rels/.rels"),
                     (head +
                      QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                     "relationships\"><Relationship Id=\"rId1\" Type=\"") +
                      rel_type +
                      QStringLiteral("officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"))
                         .toUtf8());

        // This string and rels grow together, since each r:id in the workbook needs a Relationship
        // with the same Id.
        QString workbook = head + QStringLiteral("<workbook xmlns=\"") + ns +
                           QStringLiteral("\" xmlns:r=\"") + rel_ns + QStringLiteral("\">");
        // The schema wants workbookPr ahead of sheets, so this cannot move below the next line.
        if (date1904)
            workbook += QStringLiteral("<workbookPr date1904=\"1\"/>");
        workbook += QStringLiteral("<sheets>");
        QString rels =
            head + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                  "relationships\">");
        for (qsizetype i = 0; i < sheets.size(); ++i) {
            const QString n = QString::number(i + 1);
            workbook += QStringLiteral("<sheet name=\"") + escape(sheets[i].name) +
                        QStringLiteral("\" sheetId=\"") + n + QStringLiteral("\" r:id=\"rId") + n +
                        QStringLiteral("\"/>");
            // The target is relative to the xl folder, so "worksheets/sheet1.xml" here is the part
            // stored as "xl/worksheets/sheet1.xml".
            rels += QStringLiteral("<Relationship Id=\"rId") + n + QStringLiteral("\" Type=\"") + rel_type +
                    QStringLiteral("worksheet\" Target=\"worksheets/sheet") + n + QStringLiteral(".xml\"/>");
            zip.add_data(QStringLiteral("xl/worksheets/sheet") + n + QStringLiteral(".xml"),
                         (head + QStringLiteral("<worksheet xmlns=\"") + ns +
                          QStringLiteral("\"><sheetData>") + sheets[i].sheet_data +
                          QStringLiteral("</sheetData>") + sheets[i].after_data +
                          QStringLiteral("</worksheet>"))
                             .toUtf8());
        }
        // Id 99 stays clear of the worksheets' ids as long as there are fewer than 99 of them. The
        // relationship type, not the sheet element, marks this entry as a chart sheet.
        if (with_chart_sheet) {
            workbook += QStringLiteral("<sheet name=\"グラフ\" sheetId=\"99\" r:id=\"rId99\"/>");
            rels += QStringLiteral("<Relationship Id=\"rId99\" Type=\"") + rel_type +
                    QStringLiteral("chartsheet\" Target=\"chartsheets/sheet1.xml\"/>");
        }
        workbook += QStringLiteral("</sheets></workbook>");
        if (!shared_strings.isEmpty()) {
            // The letter in rIdS, like the one in rIdT below, keeps it from clashing with the
            // numbered sheet ids.
            rels += QStringLiteral("<Relationship Id=\"rIdS\" Type=\"") + rel_type +
                    QStringLiteral("sharedStrings\" Target=\"sharedStrings.xml\"/>");
            QString sst = head + QStringLiteral("<sst xmlns=\"") + ns + QStringLiteral("\">");
            for (const QString& si : shared_strings)
                sst += QStringLiteral("<si>") + si + QStringLiteral("</si>");
            zip.add_data(QStringLiteral("xl/sharedStrings.xml"), (sst + QStringLiteral("</sst>")).toUtf8());
        }
        if (!styles.isEmpty()) {
            // Written with an absolute target, as some programs do.
            rels += QStringLiteral("<Relationship Id=\"rIdT\" Type=\"") + rel_type +
                    QStringLiteral("styles\" Target=\"/xl/styles.xml\"/>");
            // The archive name has no leading slash; the slash in the target means the package
            // root, so both name the same part.
            zip.add_data(QStringLiteral("xl/styles.xml"),
                         (head + QStringLiteral("<styleSheet xmlns=\"") + ns + QStringLiteral("\">") +
                          styles + QStringLiteral("</styleSheet>"))
                             .toUtf8());
        }
        rels += QStringLiteral("</Relationships>");
        // Both strings are complete only now, after the optional blocks have run.
        zip.add_data(QStringLiteral("xl/workbook.xml"), workbook.toUtf8());
        zip.add_data(QStringLiteral("xl/_rels/workbook.xml.rels"), rels.toUtf8());
        zip.commit();
    }
};

// A style sheet whose cell formats are, by index: 0 plain, 1 bold, 2 yellow ARGB fill,
// 3 theme-colour fill, 4 date (yyyy/m/d), 5 built-in date 14, 6 bold + transparent black fill,
// 7 font with <b val="0"/>, 8 time (h:mm:ss), 9 built-in 31 (yyyy年m月d日), 10 "day" 0.00,
// 11 bold + yellow fill.
inline QString standard_styles() {
    // A cell's style index counts the xf entries in cellXfs, whose fontId and fillId are
    // zero-based positions in the lists above. Index 11 has fontId 1 and fillId 2, so it is bold
    // on FFFFFF00. Formats 14 and 31 are built in and need no numFmt entry, unlike 164 to 166. The
    // cellStyleXfs entry is bold and yellow too, so a reader that counted from there would see
    // index 0 as styled. Adding an entry anywhere but the end shifts the later indexes, and the
    // count attributes must be kept in step.
    return QStringLiteral(
        "<numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"yyyy/m/d\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"h:mm:ss\"/>"
        "<numFmt numFmtId=\"166\" formatCode=\"&quot;day&quot;\\ 0.00\"/></numFmts>"
        "<fonts count=\"3\"><font><sz val=\"11\"/><name val=\"游ゴシック\"/></font>"
        "<font><b/><sz val=\"11\"/></font><font><b val=\"0\"/></font></fonts>"
        "<fills count=\"5\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill>"
        "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/><bgColor "
        "indexed=\"64\"/></patternFill></fill>"
        "<fill><patternFill patternType=\"solid\"><fgColor theme=\"4\" tint=\"0.5\"/></patternFill></fill>"
        "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"00000000\"/></patternFill></fill></fills>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\"/></cellStyleXfs>"
        "<cellXfs count=\"12\">"
        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\"/>"
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" applyFont=\"1\"/>"
        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"2\" applyFill=\"1\"/>"
        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"3\" applyFill=\"1\"/>"
        "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" applyNumberFormat=\"1\"/>"
        "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" applyNumberFormat=\"1\"/>"
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"4\"/>"
        "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\"/>"
        "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\"/>"
        "<xf numFmtId=\"31\" fontId=\"0\" fillId=\"0\"/>"
        "<xf numFmtId=\"166\" fontId=\"0\" fillId=\"0\"/>"
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\"/>"
        "</cellXfs>"
        "<dxfs count=\"1\"><dxf><font><b/></font><fill><patternFill><fgColor "
        "rgb=\"FFFF0000\"/></patternFill></fill></dxf></dxfs>");
}

} // namespace qd::test
