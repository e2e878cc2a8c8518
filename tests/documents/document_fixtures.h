#pragma once
// Company settings with every detail filled, shared by the document tests.
#include "records.h"

#include <QPdfDocument>
#include <QStringList>

namespace qd::test {

inline AppSettings full_company_settings() {
    using namespace Qt::StringLiterals;
    AppSettings s;
    s.company_name = u"株式会社テスト商会"_s;
    s.representative_name = u"代表取締役 見積 太郎"_s;
    s.company_address = u"〒150-0002\n東京都渋谷区渋谷1-2-3"_s;
    s.company_phone = u"03-1234-5678"_s;
    s.company_email = u"info@example.co.jp"_s;
    s.invoice_registration_number = u"T1234567890123"_s;
    s.bank_name = u"みずほ銀行"_s;
    s.bank_branch = u"渋谷支店"_s;
    s.account_type = u"普通"_s;
    s.account_number = u"1234567"_s;
    s.account_holder = u"カ）テスト"_s;
    s.fax_cover_subject_template = u""_s;
    s.fax_cover_message_template = u""_s;
    return s;
}

// The text of every page of a PDF file, pages joined by line breaks; empty when it cannot be read.
inline QString pdf_text(const QString& path) {
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None)
        return {};
    QStringList pages;
    for (int page = 0; page < pdf.pageCount(); ++page)
        pages << pdf.getAllText(page).text();
    return pages.join(u'\n');
}

} // namespace qd::test
