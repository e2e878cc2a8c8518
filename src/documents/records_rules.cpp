/*
 * Builds the draft rules as a single HTML string and passes it to the program's PDF writer. The
 * wording is a fixed list of articles into which the company's representative, the program name
 * and blanks are spliced. Values stay plain text while the list is put together and are escaped
 * once, at the point where they enter the markup. Article numbers are not stored but follow from
 * the position in the list. The title constant serves as heading, PDF title and file name alike.
 */
#include "documents/records_rules.h"

#include "config.h"
#include "documents/pdf.h"
#include "text.h"

namespace qd {

namespace {

const QString BLANK_NAME = QStringLiteral("＿＿＿＿＿＿＿＿＿＿");
const QString BLANK_DATE = QStringLiteral("＿＿＿＿年＿＿月＿＿日");

// Holds plain text, not markup: article_html escapes both fields, so a tag written here would be
// printed literally.
struct Article {
    QString heading;
    QStringList paragraphs; // each item of a list begins with its number (一, 二, …)
};

// `number` is printed as given, so it must already count from 1: number 1 with the heading 目的
// gives 第1条（目的）.
QString article_html(int number, const Article& article) {
    QString html = QStringLiteral("<h3 style=\"font-size:11pt; margin-top:14px; margin-bottom:4px;\">第") +
                   QString::number(number) + QStringLiteral("条（") + html_escape(article.heading) +
                   QStringLiteral("）</h3>\n");
    for (const QString& paragraph : article.paragraphs)
        html += QStringLiteral("<p style=\"margin-top:2px; margin-bottom:2px; line-height:150%;\">") +
                html_escape(paragraph) + QStringLiteral("</p>\n");
    return html;
}

// Trims before testing, so a setting made up of spaces counts as missing, just like an unset or
// empty one.
QString or_blank(const std::optional<QString>& value) {
    const QString text = value.value_or(QString()).trimmed();
    return text.isEmpty() ? BLANK_NAME : text;
}

} // namespace

QString render_records_rules_html(const AppSettings& settings) {
    const QString company = or_blank(settings.company_name);
    // Left unescaped here because it reaches the page by two routes, through the articles and in
    // the signature line, and each escapes it; escaping here as well would show entities such as
    // &amp;amp; in print.
    const QString representative = or_blank(settings.representative_name);
    const QString program = APP_NAME;
    // The order matters beyond the numbering: the fourth article refers to 次条 and the sixth to 前条,
    // both meaning the fifth (取引データの保存). Moving or inserting an article there breaks these
    // references. The paragraphs also quote screen and button names such as 「ZIP出力」 and 「整合性チェック」,
    // so a renamed control needs its wording changed here too.
    const QList<Article> articles = {
        {QStringLiteral("目的"),
         {QStringLiteral("この規程は、電子計算機を使用して作成する国税関係帳簿書類の保存方法等の特例に関する法律"
                         "（電子帳簿保存法）に定める電子取引の取引情報に係る電磁的記録を保存するに当たり、"
                         "その真実性を確保するため、当社における電子取引データの訂正及び削除の防止に関する"
                         "事項を定めることを目的とする。")}},
        {QStringLiteral("適用範囲"),
         {QStringLiteral("この規程は、当社の役員及び従業員（以下「従業員等」という。）が電子取引を行う場合に適用する。"),
          QStringLiteral("２　この規程において電子取引とは、取引情報（見積書、請求書、納品書、領収書その他これらに準ずる"
                         "書類に通常記載される事項）の授受を電磁的方式により行う取引をいう。")}},
        {QStringLiteral("管理責任者"),
         {QStringLiteral("この規程の管理責任者は、代表者 ") + representative + QStringLiteral(" とする。")}},
        {QStringLiteral("電子取引の範囲"),
         {QStringLiteral("当社における電子取引の範囲は、次に掲げる取引とする。"),
          QStringLiteral("一　見積・請求書作成ソフト「") + program +
              QStringLiteral("」で作成した見積書・請求書等のPDFファイルを、電子メール、ファクシミリ又は"
                             "記録媒体により取引先に交付する取引"),
          QStringLiteral("二　電子メールに添付され、又はインターネット上のサービスを通じて受領する請求書等による取引"),
          QStringLiteral("２　前項各号の取引において授受する電子データは、次条に定めるところにより保存する。")}},
        {QStringLiteral("取引データの保存"),
         {QStringLiteral("取引先に交付する見積書・請求書等は、発行した時点で「") + program +
              QStringLiteral("」の保管領域（データフォルダ内の archive フォルダ）に、交付したPDFファイルそのものを"
                             "保存する。保存した各ファイルには発行時のSHA-256ハッシュ値を記録し、ファイルは"
                             "上書きも削除もしない。"),
          QStringLiteral("２　保存した取引データは、同ソフトの画面「電子帳簿（発行済み書類）」において、取引年月日、"
                         "取引金額及び取引先を検索の条件として、日付又は金額の範囲を指定し、二以上の条件を"
                         "組み合わせて検索できる状態で保存する。"),
          QStringLiteral("３　税務職員からダウンロードの求めがあったときは、同画面の「ZIP出力」により、求められた"
                         "期間のPDFファイルと、検索の条件となる項目を記載した索引（CSV）を提出する。"),
          QStringLiteral("４　保存したデータは、バックアップによりデータフォルダごと複製し、税法に定める保存期間"
                         "（原則として法定申告期限の翌日から７年間）保存する。")}},
        {QStringLiteral("対象データ"),
         {QStringLiteral("保存する取引データは、前条の見積書、請求書その他取引先に交付した書類のPDFファイル、"
                         "その発行時に記録した取引年月日、取引金額、取引先、書類番号及び版、並びに訂正及び"
                         "取消の記録とする。")}},
        {QStringLiteral("運用体制"),
         {QStringLiteral("保存する取引データの運用体制は、次のとおりとする。"),
          QStringLiteral("一　保存に関する責任者　　管理責任者（代表者 ") + representative + QStringLiteral("）"),
          QStringLiteral("二　保存に関する事務担当者　") + BLANK_NAME}},
        {QStringLiteral("訂正削除の原則禁止"),
         {QStringLiteral("保存する取引データの訂正及び削除は、原則として禁止する。発行した書類は「") + program +
              QStringLiteral("」において読み取り専用となり、保存したPDFファイルは変更しない。")}},
        {QStringLiteral("訂正削除を行う場合の手続と記録"),
         {QStringLiteral("業務処理上やむを得ない理由により保存する取引データを訂正し、又は削除する必要が生じた"
                         "ときは、従業員等はあらかじめ管理責任者の承認を受け、次に定めるところにより処理する。"),
          QStringLiteral("一　訂正は、「") + program +
              QStringLiteral("」の「訂正」により行い、その理由を入力する。訂正後の書類は同じ番号に版の印を付した"
                             "新たな版として発行し、訂正前の版のPDFファイルはそのまま保存する。"),
          QStringLiteral("二　削除は、「") + program +
              QStringLiteral("」の「取消」により行い、その理由を入力する。取消した書類のPDFファイルは削除せず"
                             "保存し、その番号は再び使用しない。"),
          QStringLiteral("三　訂正及び取消の日時、理由及び版は同ソフトに記録され、「電子帳簿（発行済み書類）」で"
                         "確認できる。管理責任者はこれらの記録を取引データの保存期間が満了するまで保存する。"),
          QStringLiteral("２　管理責任者は、定期的に同ソフトの「整合性チェック」により保存したファイルが発行時から"
                         "変更されていないことを確かめ、異常があったときはその内容と処理の経過を記録する。")}},
        {QStringLiteral("施行日"), {QStringLiteral("この規程は、") + BLANK_DATE + QStringLiteral("から施行する。")}},
    };

    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body style=\"font-size:10.5pt;\">\n");
    html += QStringLiteral("<h1 style=\"font-size:15pt; text-align:center; margin-bottom:18px;\">") +
            html_escape(RECORDS_RULES_TITLE) + QStringLiteral("</h1>\n");
    html += QStringLiteral("<p style=\"text-align:right;\">") + html_escape(company) + QStringLiteral("</p>\n");
    html += QStringLiteral("<p style=\"line-height:150%;\">") + html_escape(company) +
            QStringLiteral("（以下「当社」という。）は、次のとおり事務処理規程を定める。</p>\n");
    // The index starts at 0 and articles at 1, so the ten entries come out as 第1条 to 第10条.
    for (qsizetype i = 0; i < articles.size(); ++i)
        html += article_html(int(i) + 1, articles[i]);
    html += QStringLiteral("<p style=\"margin-top:28px;\">制定日　") + BLANK_DATE + QStringLiteral("</p>\n");
    html += QStringLiteral("<p>") + html_escape(company) + QStringLiteral("</p>\n");
    // With no representative set, the underscores from or_blank leave room for a handwritten name
    // before the seal mark.
    html += QStringLiteral("<p>代表者　") + html_escape(representative) + QStringLiteral("　　　　印</p>\n");
    return html + QStringLiteral("</body></html>\n");
}

QString records_rules_file_name() {
    return RECORDS_RULES_TITLE + QStringLiteral(".pdf");
}

// Nothing is caught here, so a failure in the PDF writer goes straight to the caller.
void write_records_rules_pdf(const AppSettings& settings, const QString& path) {
    write_document_pdf(render_records_rules_html(settings), path, RECORDS_RULES_TITLE);
}

} // namespace qd
