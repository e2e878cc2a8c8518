#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "document_fixtures.h"
#include "documents/fax_cover.h"
#include "documents/invoice_papers.h"
#include "documents/pdf.h"
#include "documents/pdf_print.h"
#include "documents/quote_render.h"
#include "errors.h"
#include "test_support.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

struct PdfText {
    int pages = 0;
    QStringList page_texts;
    QString all() const { return page_texts.join(u'\n'); }
};

PdfText read_pdf(const QString& path) {
    QPdfDocument pdf;
    PdfText result;
    if (pdf.load(path) != QPdfDocument::Error::None)
        return result;
    result.pages = pdf.pageCount();
    for (int page = 0; page < result.pages; ++page)
        result.page_texts << pdf.getAllText(page).text();
    return result;
}

// Characters of the Kangxi radical blocks, which some CJK fonts' shared glyphs put in the
// text layer in place of the ideographs the document holds.
QString kangxi_in(const QString& text) {
    QString found;
    for (const QChar c : text)
        if (c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF)
            found += c;
    return found;
}

// Page 1 of the PDF as an image, and the PDF, in the folder QUOTEDESK_TEST_SHOTS names, to look
// at; nothing without it.
void save_first_page_image(const QString& pdf_path, const QString& name) {
    const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS");
    if (dir.isEmpty())
        return;
    QPdfDocument pdf;
    if (pdf.load(pdf_path) != QPdfDocument::Error::None)
        return;
    const QSizeF points = pdf.pagePointSize(0);
    pdf.render(0, (points * 2).toSize()).save(QDir(QString::fromLocal8Bit(dir)).filePath(name + u".png"_s));
    QFile::remove(QDir(QString::fromLocal8Bit(dir)).filePath(name + u".pdf"_s));
    QFile::copy(pdf_path, QDir(QString::fromLocal8Bit(dir)).filePath(name + u".pdf"_s));
}

// A rendered page (transparent where nothing is drawn) as it looks on paper.
QImage on_white(const QImage& image) {
    QImage paper(image.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter(&paper).drawImage(0, 0, image);
    return paper;
}

qd::AppSettings company() {
    return qd::test::full_company_settings();
}

QString run_tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Text with every kind of blank (the ideographic space too) removed: the text layer's word
// spacing is the reader's guess.
QString without_blanks(const QString& text) {
    QString out;
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

// One word of pdftotext's box output, in points from the page's top left.
struct Word {
    int page = 0;
    QRectF box;
    QString text;
};

QList<Word> pdf_words(const QString& path, QSizeF* page_size) {
    const QString html = run_tool(u"pdftotext"_s, {u"-bbox"_s, path, u"-"_s});
    static const QRegularExpression page_re(u"<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">"_s);
    static const QRegularExpression word_re(
        u"<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"_s);
    QList<Word> words;
    int page = 0;
    for (const QString& line : html.split(u'\n')) {
        if (const QRegularExpressionMatch m = page_re.match(line); m.hasMatch()) {
            ++page;
            *page_size = QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
        } else if (const QRegularExpressionMatch w = word_re.match(line); w.hasMatch()) {
            QTextDocument unescape;
            unescape.setHtml(w.captured(5));
            words.append({page,
                          QRectF(QPointF(w.captured(1).toDouble(), w.captured(2).toDouble()),
                                 QPointF(w.captured(3).toDouble(), w.captured(4).toDouble())),
                          unescape.toPlainText()});
        }
    }
    return words;
}

} // namespace

class TestPdf : public QObject {
    Q_OBJECT
    qd::test::TempBaseDir base_;
    qint64 quote_id_ = 0;

    std::optional<QString> proposed_;
    qd::PdfPathChooser into_base() {
        return [this](const QString& name) {
            proposed_ = name;
            return std::optional<QString>(base_.file(name));
        };
    }
    qint64 long_quote(int items);

  private Q_SLOTS:
    void initTestCase();
    void file_names_data();
    void file_names();
    void stored_quote_to_pdf();
    void missing_quote_and_cancel();
    void unreadable_date_still_prints();
    void fax_cover_before_two_pages();
    void existing_file_overwritten();
    void unwritable_path_throws();
    void cover_layout_texts();
    void cover_templates_data();
    void cover_templates();
    void cover_without_company();
    void forty_items_text_and_pages();
    void row_taller_than_a_page();
    void forty_items_with_each_font_data();
    void forty_items_with_each_font();
    void temporary_pdf_is_private();
    void printing_pdf_pages();
    void delivery_note_and_receipt();
};

void TestPdf::initTestCase() {
    qd::ensure_data_dirs();
    qd::init_db();
    qd::AppSettings s = company();
    QImage seal(90, 90, QImage::Format_ARGB32);
    seal.fill(QColor(200, 30, 30));
    const QString seal_path = base_.file(u"seal.png"_s);
    QVERIFY(seal.save(seal_path));
    s.seal_image_path = seal_path;
    qd::save_settings(s);

    // The document numbered 12: earlier quotes take ids 1 to 11.
    for (int i = 1; i < 12; ++i)
        qd::create_quote(u"他社%1"_s.arg(i), u"案件"_s);
    quote_id_ = qd::create_quote(u"株式会社サンプル"_s, u"事務所PC入替"_s, std::nullopt,
                                 u"納期はご発注後1週間程度です。\n見積有効期限内にご検討ください。"_s,
                                 u"2024-04-01T10:15:00"_s);
    QCOMPARE(quote_id_, 12);
    for (int i = 0; i < 7; ++i)
        qd::add_quote_item(quote_id_, u"ノートPC 品目%1"_s.arg(i + 1), {}, 80000, 1, 20, 100, u"up"_s, 100000,
                           u"台"_s, false, i == 0 ? u"Core i5 / 16GB\nSSD 512GB"_s : QString());
}

void TestPdf::file_names_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("created");
    QTest::addColumn<std::optional<QString>>("issued");
    QTest::addColumn<bool>("fax");
    QTest::addColumn<QString>("expected");

    QTest::newRow("quote") << qd::DOC_TYPE_QUOTE << u"2024-04-01T10:15:00"_s << std::optional<QString>()
                           << false << u"見積書_20240401-12.pdf"_s;
    QTest::newRow("converted to invoice")
        << qd::DOC_TYPE_INVOICE << u"2024-04-01T10:15:00"_s
        << std::optional<QString>(u"2024-04-15T09:00:00"_s) << false << u"請求書_20240415-12.pdf"_s;
    QTest::newRow("invoice with cover") << qd::DOC_TYPE_INVOICE << u"2024-04-01T10:15:00"_s
                                        << std::optional<QString>(u"2024-04-15T09:00:00"_s) << true
                                        << u"請求書_20240415-12_FAX送付状付き.pdf"_s;
    QTest::newRow("invoice without issue date")
        << qd::DOC_TYPE_INVOICE << u"2024-04-01T10:15:00"_s << std::optional<QString>() << false
        << u"請求書_20240401-12.pdf"_s;
    QTest::newRow("other type is a quote")
        << u"注文書"_s << u"2024-04-01T10:15:00"_s << std::optional<QString>() << false
        << u"見積書_20240401-12.pdf"_s;
}

void TestPdf::file_names() {
    QFETCH(QString, type);
    QFETCH(QString, created);
    QFETCH(std::optional<QString>, issued);
    QFETCH(bool, fax);
    QFETCH(QString, expected);
    qd::Quote quote;
    quote.id = 12;
    quote.document_type = type;
    quote.created_at = created;
    quote.issued_at = issued;
    QCOMPARE(qd::pdf_file_name(quote, fax), expected);
    QCOMPARE(qd::temp_pdf_path(expected), QDir(qd::TEMP_DIR()).filePath(expected));
}

void TestPdf::stored_quote_to_pdf() {
    proposed_.reset();
    const std::optional<QString> path = qd::generate_quote_pdf(quote_id_, into_base());
    QCOMPARE(proposed_, std::optional<QString>(u"見積書_20240401-12.pdf"_s));
    QCOMPARE(path, std::optional<QString>(base_.file(u"見積書_20240401-12.pdf"_s)));

    const PdfText pdf = read_pdf(*path);
    QCOMPARE(pdf.pages, 1);
    const QString text = pdf.all();
    for (const QString& expected : {u"2024年04月01日"_s,
                                    u"見積書番号: 20240401-12"_s,
                                    u"有効期限：2024年05月01日"_s,
                                    u"お見積金額"_s,
                                    u"770,000"_s,
                                    u"小計（税抜）"_s,
                                    u"700,000"_s,
                                    u"消費税（10%）"_s,
                                    u"70,000"_s,
                                    u"合計"_s,
                                    u"品目"_s,
                                    u"数量"_s,
                                    u"単価"_s,
                                    u"金額"_s,
                                    u"ノートPC 品目7"_s,
                                    u"SSD 512GB"_s,
                                    u"10%対象"_s,
                                    u"お振込先"_s,
                                    u"みずほ銀行 渋谷支店 普通 1234567"_s,
                                    u"名義: カ）テスト"_s,
                                    u"備考"_s,
                                    u"納期はご発注後1週間程度です。"_s,
                                    u"見積有効期限内にご検討ください。"_s,
                                    u"株式会社サンプル 御中"_s,
                                    u"登録番号: T1234567890123"_s,
                                    u"代表取締役 見積 太郎"_s})
        QVERIFY2(text.contains(expected), qPrintable(expected));
    QVERIFY2(kangxi_in(text).isEmpty(), qPrintable(kangxi_in(text)));
    save_first_page_image(*path, u"pdf_quote"_s);

    // The invoice made from it is numbered by its issue date.
    const qint64 invoice = qd::create_quote(u"株式会社サンプル"_s, u"事務所PC入替"_s, std::nullopt, {},
                                            u"2024-04-01T10:15:00"_s);
    qd::mark_as_invoice(invoice);
    qd::update_quote_header(invoice, u"株式会社サンプル"_s, u"事務所PC入替"_s, std::nullopt, {},
                            u"issued_at"_s, u"2024-04-15T09:00:00"_s);
    const std::optional<QString> invoice_path = qd::generate_quote_pdf(invoice, into_base());
    QCOMPARE(proposed_, std::optional<QString>(u"請求書_20240415-%1.pdf"_s.arg(invoice)));
    const QString invoice_text = read_pdf(*invoice_path).all();
    QVERIFY(invoice_text.contains(u"請求書番号: 20240415-%1"_s.arg(invoice)));
    QVERIFY(invoice_text.contains(u"お支払期限：2024年05月15日"_s));
    QVERIFY(invoice_text.contains(u"明細がまだありません"_s));
    save_first_page_image(*invoice_path, u"pdf_invoice"_s);
    qd::delete_quote(invoice);
}

void TestPdf::missing_quote_and_cancel() {
    bool asked = false;
    const auto record = [&asked](const QString&) {
        asked = true;
        return std::optional<QString>();
    };
    QCOMPARE(qd::generate_quote_pdf(9999, record), std::nullopt);
    QVERIFY(!asked);

    const QStringList before = QDir(base_.path()).entryList(QDir::Files);
    QCOMPARE(qd::generate_quote_pdf(quote_id_, record, true), std::nullopt);
    QVERIFY(asked);
    QCOMPARE(QDir(base_.path()).entryList(QDir::Files), before);
}

// A document whose stored date is damaged still prints: the date empty, the number by its id.
void TestPdf::unreadable_date_still_prints() {
    const qint64 id = qd::create_quote(u"株式会社サンプル"_s, u"日付破損"_s);
    qd::add_quote_item(id, u"部材"_s, {}, 1000, 1, 20, 1, u"none"_s, 1200);
    qd::get_connection().exec(u"UPDATE quotes SET created_at = 'not a date' WHERE id = %1"_s.arg(id));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"保存されている日付を読めません: not a date"_s));
    const std::optional<QString> path = qd::generate_quote_pdf(id, into_base());
    QCOMPARE(proposed_, std::optional<QString>(u"見積書_-%1.pdf"_s.arg(id)));
    QVERIFY(path);
    const QString text = read_pdf(*path).all();
    QVERIFY2(text.contains(u"書番号: -%1"_s.arg(id)), qPrintable(text)); // the label is checked where it prints exactly
    QVERIFY(text.contains(u"部材"_s));
    qd::delete_quote(id);
}

qint64 TestPdf::long_quote(int items) {
    const qint64 id = qd::create_quote(u"株式会社ロング"_s, u"大口案件"_s, std::nullopt, u"備考"_s,
                                       u"2024-04-01T10:15:00"_s);
    for (int i = 0; i < items; ++i)
        qd::add_quote_item(id, u"部材%1"_s.arg(i + 1), {}, 1000, 2, 20, 1, u"none"_s, 1200);
    return id;
}

void TestPdf::fax_cover_before_two_pages() {
    // Enough lines for a second page, not for a third.
    const qint64 id = long_quote(25);
    const std::optional<qd::Quote> quote = qd::get_quote(id);
    const QString body = qd::render_quote_html(*quote, qd::list_quote_items(id));
    QCOMPARE(qd::count_pdf_pages(body), 2);

    const std::optional<QString> path = qd::generate_quote_pdf(id, into_base(), true);
    QCOMPARE(proposed_, std::optional<QString>(u"見積書_20240401-%1_FAX送付状付き.pdf"_s.arg(id)));
    const PdfText pdf = read_pdf(*path);
    QCOMPARE(pdf.pages, 3);
    QVERIFY(pdf.page_texts[0].contains(u"FAX送付状"_s));
    QVERIFY(pdf.page_texts[0].contains(u"本状を含め全3枚"_s));
    QVERIFY(pdf.page_texts[0].contains(u"見積書のご送付（大口案件）"_s));
    QVERIFY(pdf.page_texts[0].contains(u"株式会社ロング 様"_s));
    QVERIFY(pdf.page_texts[0].contains(u"株式会社テスト商会"_s)); // from the stored settings
    QVERIFY(!pdf.page_texts[0].contains(u"見積書番号"_s));
    QVERIFY(pdf.page_texts[1].contains(u"見積書番号: 20240401-%1"_s.arg(id)));
    QVERIFY(pdf.page_texts[2].contains(u"部材25"_s));
    QVERIFY(kangxi_in(pdf.all()).isEmpty());

    // Without the cover the same document keeps its two pages.
    QCOMPARE(read_pdf(*qd::generate_quote_pdf(id, into_base())).pages, 2);
    qd::delete_quote(id);
}

void TestPdf::existing_file_overwritten() {
    const QString path = base_.file(u"見積書_20240401-12.pdf"_s);
    QVERIFY(qd::test::write_file(path, "not a pdf"));
    QCOMPARE(qd::generate_quote_pdf(quote_id_, into_base()), std::optional<QString>(path));
    QVERIFY(qd::test::read_file(path).startsWith("%PDF"));
    QCOMPARE(read_pdf(path).pages, 1);
}

void TestPdf::unwritable_path_throws() {
    const QString path = base_.file(u"no/such/folder/x.pdf"_s);
    QVERIFY_THROWS_EXCEPTION(qd::FileError, qd::write_document_pdf(u"<p>x</p>"_s, path, u"見積書番号 1"_s));
    QVERIFY(!QFile::exists(path));
}

void TestPdf::cover_layout_texts() {
    const QString html = qd::render_fax_cover_html(company(), QDate(2024, 4, 1), u"株式会社<サンプル>"_s,
                                                   u"事務所PC入替"_s, qd::DOC_TYPE_QUOTE, 2);
    QTextDocument document;
    document.setHtml(html);
    const QString text = document.toPlainText();
    QVERIFY(text.contains(u"2024年04月01日"_s));
    QVERIFY(text.contains(u"FAX送付状"_s));
    QVERIFY(text.contains(u"株式会社<サンプル> 様"_s));
    QVERIFY(!html.contains(u"<サンプル>"_s));
    QVERIFY(text.contains(u"件名\n見積書のご送付（事務所PC入替）"_s));
    QVERIFY(text.contains(u"枚数\n本状を含め全3枚"_s));
    QVERIFY(text.contains(u"下記のとおりFAXいたします。\nご査収のほど、よろしくお願い申し上げます。"_s));
    QVERIFY(
        text.contains(u"株式会社テスト商会\n代表取締役 見積 太郎\nTEL: 03-1234-5678\ninfo@example.co.jp"_s));
    QVERIFY(!text.contains(u"渋谷区"_s));
    QVERIFY(!text.contains(u"登録番号"_s));
    // Always 様 on the cover, and one page.
    const QString invoice = qd::render_fax_cover_html(company(), QDate(2024, 4, 1), QString(), u"保守"_s,
                                                      qd::DOC_TYPE_INVOICE, 1);
    document.setHtml(invoice);
    QVERIFY(invoice.contains(u"\"> 様</td>"_s));
    QVERIFY(document.toPlainText().contains(u"請求書のご送付（保守）"_s));
    QCOMPARE(qd::count_pdf_pages(invoice), 1);
}

void TestPdf::cover_templates_data() {
    QTest::addColumn<QString>("subject_template");
    QTest::addColumn<QString>("message_template");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("message");

    QTest::newRow("all placeholders")
        << u"{document_type} {quote_number}"_s << u"{customer_name}様\n{project_name}: {total}"_s
        << u"見積書 20240401-12"_s << u"株式会社サンプル様\n事務所PC入替: 11,000円"_s;
    QTest::newRow("unknown name leaves both")
        << u"{customer} 宛"_s << u"合計 {total}"_s << u"{customer} 宛"_s << u"合計 {total}"_s;
    QTest::newRow("doubled braces") << u"{{total}} {total}"_s << u"}}{{"_s << u"{total} 11,000円"_s
                                    << u"}{"_s;
    // A percent sign followed by a digit in the text stays as typed.
    QTest::newRow("percent and digit kept") << u"値引10%1月分"_s << u"{total}の%2割"_s << u"値引10%1月分"_s
                                            << u"11,000円の%2割"_s;
    QTest::newRow("only subject set")
        << u"FAX: {project_name}"_s << QString() << u"FAX: 事務所PC入替"_s
        << u"下記のとおりFAXいたします。\nご査収のほど、よろしくお願い申し上げます。"_s;
}

void TestPdf::cover_templates() {
    QFETCH(QString, subject_template);
    QFETCH(QString, message_template);
    QFETCH(QString, subject);
    QFETCH(QString, message);
    qd::AppSettings s = company();
    s.fax_cover_subject_template = subject_template;
    s.fax_cover_message_template = message_template;
    QTextDocument document;
    document.setHtml(qd::render_fax_cover_html(s, QDate(2024, 4, 1), u"株式会社サンプル"_s, u"事務所PC入替"_s,
                                               qd::DOC_TYPE_QUOTE, 1, u"20240401-12"_s, u"11,000円"_s));
    const QString text = document.toPlainText();
    QVERIFY2(text.contains(u"件名\n"_s + subject + u'\n'), qPrintable(text));
    QVERIFY2(text.contains(message), qPrintable(text));
}

void TestPdf::cover_without_company() {
    const QString html = qd::render_fax_cover_html(qd::AppSettings{}, QDate(2024, 4, 1), u"a"_s, u"b"_s,
                                                   qd::DOC_TYPE_QUOTE, 1);
    QVERIFY(html.contains(u"line-height:1.8;\">&nbsp;</div>"_s));
    QVERIFY(!html.contains(u"TEL"_s));
}

void TestPdf::forty_items_text_and_pages() {
    const qint64 id = qd::create_quote(u"株式会社ロング"_s, u"大口案件"_s, std::nullopt,
                                       u"見積有効期限内にご検討ください。"_s, u"2024-04-01T10:15:00"_s);
    // Rows of one to seven lines meet the page ends: details of up to six lines, some names long
    // enough to wrap. Each word of a row is named after the row, to find its page.
    QMap<int, QStringList> row_words;
    for (int i = 1; i <= 40; ++i) {
        QStringList name{u"部材%1"_s.arg(i)};
        if (i % 5 == 3)
            for (int k = 1; k <= 12; ++k)
                name << u"option%1x%2"_s.arg(i).arg(k); // no break inside a Latin word
        QStringList detail;
        for (int k = 1; i % 7 && k <= (i * 5) % 6 + 1; ++k)
            detail << u"詳細%1-%2"_s.arg(i).arg(k);
        row_words[i] = name + detail;
        qd::add_quote_item(id, name.join(u' '), {}, 1000, 2, 20, 1, u"none"_s, 1200, u"個"_s, false,
                           detail.join(u'\n'));
    }
    const std::optional<QString> path = qd::generate_quote_pdf(id, into_base());
    QVERIFY(path);
    save_first_page_image(*path, u"pdf_forty_items"_s);

    const QByteArray preferred = qgetenv("QUOTEDESK_TEST_EXPECTED_FONT");
    if (!preferred.isEmpty()) {
        const QString fonts = run_tool(u"pdffonts"_s, {*path});
        QVERIFY2(fonts.contains(QString::fromUtf8(preferred)), qPrintable(fonts));
    }

    const int pages = read_pdf(*path).pages;
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    const QString label = u"見積書番号20240401-%1"_s.arg(id);
    const QString heading = u"品目数量単価金額"_s;

    // The text layer is the document's text: page by page, after the heading repeated on later
    // pages and before their "number ・ n / N" line, the text runs on without a gap.
    QString joined;
    for (int page = 1; page <= pages; ++page) {
        QString text = without_blanks(run_tool(
            u"pdftotext"_s, {u"-raw"_s, u"-f"_s, QString::number(page), u"-l"_s, QString::number(page), *path, u"-"_s}));
        QVERIFY2(kangxi_in(text).isEmpty(), qPrintable(kangxi_in(text)));
        if (page > 1) {
            const QString page_label = label + u"・%1/%2"_s.arg(page).arg(pages);
            QVERIFY2(text.endsWith(page_label), qPrintable(text.right(40)));
            text.chop(page_label.size());
            // A page that the item table reaches begins with its heading.
            if (text.contains(u"部材"_s)) {
                QVERIFY2(text.startsWith(heading), qPrintable(text.left(40)));
                text = text.mid(heading.size());
            }
        }
        joined += text;
    }
    QTextDocument document;
    document.setHtml(qd::render_quote_html(*qd::get_quote(id), qd::list_quote_items(id)));
    // The seal image stands in the plain text as U+FFFC; it has no text.
    const QString expected = without_blanks(document.toPlainText()).remove(QChar(0xFFFC));
    qsizetype same = 0;
    while (same < joined.size() && same < expected.size() && joined[same] == expected[same])
        ++same;
    QVERIFY2(joined == expected, qPrintable(u"from %1: %2 | %3"_s.arg(same).arg(joined.mid(same, 30), expected.mid(same, 30))));

    // No text within 12 mm of an edge; every row's lines on one page, with the heading there.
    QSizeF page_size;
    const QList<Word> words = pdf_words(*path, &page_size);
    QVERIFY(!words.isEmpty());
    const qreal edge = 12 / 25.4 * 72;
    QMap<QString, int> page_of;
    QMap<int, QStringList> headings;
    for (const Word& word : words) {
        QVERIFY2(word.box.left() >= edge && word.box.top() >= edge && word.box.right() <= page_size.width() - edge &&
                     word.box.bottom() <= page_size.height() - edge,
                 qPrintable(word.text));
        page_of[word.text] = word.page;
        if (word.text == u"品目" || word.text == u"金額")
            headings[word.page] << word.text;
    }
    QSet<int> item_pages;
    for (const Word& word : words)
        if (word.text.startsWith(u"部材"_s))
            item_pages << word.page;
    QVERIFY(item_pages.size() >= 2);
    for (const int page : item_pages)
        QCOMPARE(headings.value(page), (QStringList{u"品目"_s, u"金額"_s}));
    for (auto row = row_words.cbegin(); row != row_words.cend(); ++row) {
        const int page = page_of.value(row.value().first());
        QVERIFY2(page > 0, qPrintable(row.value().first()));
        for (const QString& word : row.value())
            QVERIFY2(page_of.value(word) == page, qPrintable(word));
    }
    qd::delete_quote(id);
}

// A row and notes taller than a page are cut between their lines: each line once, in order,
// and the pages after them still numbered.
void TestPdf::row_taller_than_a_page() {
    QStringList notes;
    for (int k = 1; k <= 90; ++k)
        notes << u"備考%1"_s.arg(k);
    const qint64 id =
        qd::create_quote(u"株式会社ロング"_s, u"長い明細"_s, std::nullopt, notes.join(u'\n'), u"2024-04-01T10:15:00"_s);
    QStringList lines;
    for (int k = 1; k <= 150; ++k)
        lines << u"行%1"_s.arg(k);
    qd::add_quote_item(id, u"部材1"_s, {}, 1000, 1, 20, 1, u"none"_s, 1200, u"式"_s, false, lines.join(u'\n'));
    qd::add_quote_item(id, u"部材2"_s, {}, 1000, 1, 20, 1, u"none"_s, 1200);
    const std::optional<QString> path = qd::generate_quote_pdf(id, into_base());
    QVERIFY(path);
    const PdfText pdf = read_pdf(*path);
    save_first_page_image(*path, u"pdf_tall_row"_s);
    QVERIFY2(pdf.pages >= 3, qPrintable(QString::number(pdf.pages)));

    QSizeF page_size;
    QStringList found;
    QStringList found_notes;
    for (const Word& word : pdf_words(*path, &page_size)) {
        if (word.text.startsWith(u"行"_s))
            found << word.text;
        if (word.text.startsWith(u"備考"_s) && word.text != u"備考")
            found_notes << word.text;
    }
    QCOMPARE(found, lines);
    QCOMPARE(found_notes, notes);
    // Pages the row goes on to begin with the heading; the next row follows its last line.
    for (int page = 2; page <= pdf.pages; ++page) {
        const QString text = without_blanks(pdf.page_texts[page - 1]);
        QVERIFY2(text.contains(u"・%1/%2"_s.arg(page).arg(pdf.pages)), qPrintable(text.right(40)));
        if (text.contains(u"行"_s))
            QVERIFY2(text.startsWith(u"品目数量単価金額"_s), qPrintable(text.left(40)));
    }
    const QString all = without_blanks(pdf.all());
    QVERIFY(all.indexOf(u"部材2"_s) > all.indexOf(u"行150"_s));
    qd::delete_quote(id);
}

void TestPdf::forty_items_with_each_font_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("embedded");
    QTest::addColumn<bool>("for_all_text");
    QTest::newRow("IPAexGothic") << u"IPAexGothic"_s << u"IPAexGothic"_s << false;
    QTest::newRow("Noto Sans CJK JP") << u"Noto Sans CJK JP"_s << u"NotoSansCJKjp-Regular"_s << false;
    QTest::newRow("IPAGothic") << u"IPAGothic"_s << u"IPAGothic"_s << false;
    // Latin text in Noto Sans CJK too: its contextual digits after letters have no code point.
    QTest::newRow("Noto Sans CJK JP for all text") << u"Noto Sans CJK JP"_s << u"NotoSansCJKjp-Regular"_s << true;
    QTest::newRow("IPAexGothic for all text") << u"IPAexGothic"_s << u"IPAexGothic"_s << true;
}

// The font is chosen by fontconfig when the process starts, so each one is tried in a run of
// this test program of its own (see main below).
void TestPdf::forty_items_with_each_font() {
    QFETCH(QString, family);
    QFETCH(QString, embedded);
    QFETCH(bool, for_all_text);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QUOTEDESK_TEST_PREFERRED_FONT"_s, family);
    if (for_all_text)
        environment.insert(u"QUOTEDESK_TEST_FONT_FOR_ALL_TEXT"_s, u"1"_s);
    environment.insert(u"QUOTEDESK_TEST_EXPECTED_FONT"_s, embedded);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"forty_items_text_and_pages"_s});
    QVERIFY(child.waitForFinished(300000));
    QVERIFY2(child.exitCode() == 0, child.readAll().constData());
}

void TestPdf::temporary_pdf_is_private() {
    const QString path = qd::temp_pdf_path(u"見積書_20240401-12.pdf"_s);
    QCOMPARE(QFileInfo(QFileInfo(path).absolutePath()).permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                  QFile::ExeOther),
             QFile::Permissions());
    // A link planted at the name is replaced, its target left alone.
    const QString target = base_.file(u"target.txt"_s);
    QVERIFY(qd::test::write_file(target, "keep"));
    QFile::remove(path);
    QVERIFY(QFile::link(target, path));
    QCOMPARE(qd::generate_quote_pdf(quote_id_, &qd::temp_pdf_path), std::optional<QString>(path));
    QCOMPARE(qd::test::read_file(target), QByteArray("keep"));
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(read_pdf(path).pages, 1);
    // The next PDF of the same name replaces it.
    QCOMPARE(qd::generate_quote_pdf(quote_id_, &qd::temp_pdf_path), std::optional<QString>(path));
    QCOMPARE(read_pdf(path).pages, 1);
}

// Printed pages look as the PDF's own, drawn from bands of the page image; a fine printer gets
// images of at most 600 dpi; a stopped run ends after its page.
void TestPdf::printing_pdf_pages() {
    const qint64 id = long_quote(25);
    const std::optional<QString> path = qd::generate_quote_pdf(id, into_base());
    QPdfDocument source;
    QCOMPARE(source.load(*path), QPdfDocument::Error::None);
    QCOMPARE(source.pageCount(), 2);
    const auto print = [&](const QString& name, int dpi, const qd::PrintProgress& on_page) {
        QPdfWriter writer(base_.file(name));
        writer.setResolution(dpi);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        return qd::print_pdf_pages(source, writer, dpi, on_page);
    };
    // 300 dpi: three bands a page.
    QCOMPARE(print(u"printed.pdf"_s, 300, {}), qd::PrintOutcome::Printed);
    QPdfDocument printed;
    QCOMPARE(printed.load(base_.file(u"printed.pdf"_s)), QPdfDocument::Error::None);
    QCOMPARE(printed.pageCount(), 2);
    for (int page = 0; page < 2; ++page) {
        // At the printed resolution the page image is the source page's rendering, band by band.
        const QSize full = source.pagePointSize(page).scaled(QSizeF(2480, 3508), Qt::KeepAspectRatio).toSize();
        const QImage want = on_white(source.render(page, full));
        const QImage got = on_white(printed.render(page, full));
        qint64 difference = 0;
        int dark = 0;
        for (int y = 0; y < full.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(want.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(got.constScanLine(y));
            for (int x = 0; x < full.width(); ++x) {
                difference += qAbs(qGray(a[x]) - qGray(b[x]));
                dark += qGray(b[x]) < 128;
            }
        }
        QVERIFY2(dark > 10000, qPrintable(QString::number(dark)));
        const double mean = double(difference) / (full.width() * full.height());
        QVERIFY2(mean < 5, qPrintable(QString::number(mean)));
    }

    QCOMPARE(print(u"fine.pdf"_s, 1200, {}), qd::PrintOutcome::Printed);
    const QStringList images = run_tool(u"pdfimages"_s, {u"-list"_s, base_.file(u"fine.pdf"_s)}).split(u'\n');
    int widest = 0;
    for (const QString& line : images.mid(2))
        if (const QStringList columns = line.simplified().split(u' '); columns.size() > 3)
            widest = std::max(widest, columns[3].toInt());
    QVERIFY2(widest > 4000 && widest <= 4961, qPrintable(QString::number(widest))); // A4 at 600 dpi

    QList<int> reported;
    QCOMPARE(print(u"stopped.pdf"_s, 150, [&](int done, int total) {
                 reported << done << total;
                 return false;
             }),
             qd::PrintOutcome::Cancelled);
    QCOMPARE(reported, (QList<int>{1, 2}));
    QCOMPARE(read_pdf(base_.file(u"stopped.pdf"_s)).pages, 1);
    qd::delete_quote(id);
}

// With QUOTEDESK_TEST_PREFERRED_FONT set, fontconfig is pointed at a configuration that puts
// that family first for Japanese text (for all text with QUOTEDESK_TEST_FONT_FOR_ALL_TEXT), with
// a cache of its own (so that a stale system cache cannot name a file by another font's name).
int main(int argc, char** argv) {
    QTemporaryDir fonts;
    if (const QByteArray family = qgetenv("QUOTEDESK_TEST_PREFERRED_FONT"); !family.isEmpty()) {
        const QString config = fonts.filePath(u"fonts.conf"_s);
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        const QByteArray only_japanese =
            qEnvironmentVariableIsSet("QUOTEDESK_TEST_FONT_FOR_ALL_TEXT")
                ? QByteArray()
                : QByteArray("<test name=\"lang\" compare=\"contains\"><string>ja</string></test>");
        file.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                   "<dir>/usr/share/fonts</dir>\n<cachedir>" +
                   fonts.filePath(u"cache"_s).toUtf8() + "</cachedir>\n<match target=\"pattern\">" + only_japanese +
                   "<edit name=\"family\" mode=\"prepend\" "
                   "binding=\"strong\"><string>" +
                   family + "</string></edit></match>\n</fontconfig>\n");
        file.close();
        qputenv("FONTCONFIG_FILE", QFile::encodeName(config));
    }
    QGuiApplication app(argc, argv);
    TestPdf test;
    return QTest::qExec(&test, argc, argv);
}
// The other papers of an invoice go the invoice's way: named by their title, numbered like it,
// behind the same fax cover; only an invoice has them.
void TestPdf::delivery_note_and_receipt() {
    qd::Customer customer;
    customer.name = u"株式会社サンプル"_s;
    customer.postal_code = u"150-0001"_s;
    customer.address = u"東京都渋谷区神宮前1-2-3"_s;
    customer.department = u"店舗開発部"_s;
    customer.contact_person = u"佐藤 一郎"_s;
    const qint64 customer_id = qd::save_customer(customer);
    const qint64 id =
        qd::create_quote(u"株式会社サンプル"_s, u"店舗改装"_s, customer_id, {}, u"2024-04-01T10:15:00"_s);
    qd::add_quote_item(id, u"照明器具 <LED> & 配線"_s, {}, 40000, 2, 20, 48000, u"up"_s, 50000, u"台"_s);
    qd::add_quote_item(id, u"取付工事"_s, {}, 0, 1, 0, 1, u"none"_s, 20000, u"式"_s);
    bool asked = false;
    const auto never = [&asked](const QString&) {
        asked = true;
        return std::optional<QString>();
    };
    // A quote has neither paper.
    QCOMPARE(qd::generate_delivery_note_pdf(id, never), std::nullopt);
    QCOMPARE(qd::generate_receipt_pdf(id, {1000, {}, QDate(2024, 5, 20)}, never), std::nullopt);
    QVERIFY(!asked);
    qd::mark_as_invoice(id);
    qd::update_quote_header(id, u"株式会社サンプル"_s, u"店舗改装"_s, customer_id, {}, u"issued_at"_s,
                            u"2024-04-15T09:00:00"_s);
    const QString number = u"20240415-%1"_s.arg(id);

    const std::optional<QString> note = qd::generate_delivery_note_pdf(id, into_base());
    QCOMPARE(proposed_, std::optional<QString>(u"納品書_%1.pdf"_s.arg(number)));
    const QString note_text = run_tool(u"pdftotext"_s, {u"-layout"_s, *note, u"-"_s});
    for (const QString& expected : {u"納品書番号: "_s + number, u"照明器具 <LED> & 配線"_s, u"2台"_s, u"132,000"_s,
                                    u"下記のとおり納品いたします。"_s, u"受領印"_s, u"〒150-0001"_s,
                                    u"東京都渋谷区神宮前1-2-3"_s, u"店舗開発部"_s, u"佐藤 一郎 様"_s})
        QVERIFY2(note_text.contains(expected), qPrintable(expected + u"\n"_s + note_text));
    for (const QString& absent : {u"お振込先"_s, u"みずほ銀行"_s, u"お支払期限"_s})
        QVERIFY2(!note_text.contains(absent), qPrintable(absent));
    QVERIFY(kangxi_in(note_text).isEmpty());
    save_first_page_image(*note, u"pdf_delivery_note"_s);
    // 和暦, not padded: the paper's date and nothing else changes.
    {
        qd::AppSettings settings = qd::get_settings();
        settings.date_era = u"japanese"_s;
        settings.date_padding = u"plain"_s;
        qd::save_settings(settings);
        const std::optional<QString> japanese = qd::generate_delivery_note_pdf(id, into_base());
        const QString japanese_text = run_tool(u"pdftotext"_s, {u"-layout"_s, *japanese, u"-"_s});
        QVERIFY2(japanese_text.contains(u"令和6年4月15日"_s), qPrintable(japanese_text));
        QVERIFY(!japanese_text.contains(u"2024年"_s));
        save_first_page_image(*japanese, u"pdf_delivery_note_japanese_era"_s);
        settings.date_era = u"western"_s;
        settings.date_padding = u"padded"_s;
        qd::save_settings(settings);
    }

    const qd::Receipt receipt{66000, u"店舗改装工事代として"_s, QDate(2024, 5, 20)};
    const std::optional<QString> paper = qd::generate_receipt_pdf(id, receipt, into_base(), true);
    QCOMPARE(proposed_, std::optional<QString>(u"領収書_%1_FAX送付状付き.pdf"_s.arg(number)));
    const PdfText pdf = read_pdf(*paper);
    QCOMPARE(pdf.pages, 2);
    QVERIFY(pdf.page_texts[0].contains(u"領収書のご送付（店舗改装）"_s));
    QVERIFY(pdf.page_texts[0].contains(u"本状を含め全2枚"_s));
    const QString receipt_text = without_blanks(run_tool(u"pdftotext"_s, {u"-f"_s, u"2"_s, *paper, u"-"_s}));
    for (const QString& expected :
         {u"領収書番号:"_s + number, u"2024年05月20日"_s, u"株式会社サンプル御中"_s, u"￥66,000－"_s,
          u"但し店舗改装工事代として"_s, u"税率ごとの内訳"_s, u"登録番号:T1234567890123"_s,
          u"収入印紙（200円）を貼付してください"_s})
        QVERIFY2(receipt_text.contains(expected), qPrintable(expected + u"\n"_s + receipt_text));
    QVERIFY(kangxi_in(receipt_text).isEmpty());
    save_first_page_image(*paper, u"pdf_receipt_with_cover"_s);
    const std::optional<QString> alone = qd::generate_receipt_pdf(id, receipt, into_base());
    save_first_page_image(*alone, u"pdf_receipt"_s);

    // An amount the dialog would have refused is not printed.
    QVERIFY_THROWS_EXCEPTION(qd::ValueError, qd::generate_receipt_pdf(id, {132001, {}, {}}, into_base()));
    qd::delete_quote(id);
    qd::delete_customer(customer_id);
}

#include "tst_pdf.moc"
