#include "records.h"

namespace qd {

QString document_basis(bool invoice, const QString& created_at, const std::optional<QString>& issued_at) {
    if (invoice && issued_at && !issued_at->isEmpty())
        return *issued_at;
    return created_at;
}

QString document_basis(const Quote& quote) {
    return document_basis(quote.is_invoice(), quote.created_at, quote.issued_at);
}

QString document_basis(const SalesItem& item) {
    return document_basis(item.document_type == DOC_TYPE_INVOICE, item.quote_created_at, item.issued_at);
}

bool counts_as_sale(const QString& document_type, bool cancelled, bool merged_away, bool invoiced,
                    bool on_statement) {
    if (cancelled || merged_away)
        return false;
    if (document_type == DOC_TYPE_INVOICE)
        return true;
    return document_type == DOC_TYPE_DELIVERY && !invoiced && on_statement;
}

bool counts_as_sale(const Quote& quote) {
    return counts_as_sale(quote.document_type, quote.cancelled_at.has_value(), quote.merged_into.has_value(),
                          quote.invoiced_in.has_value(), quote.statement_id.has_value());
}

QString default_honorific(const Customer& customer) {
    if (HONORIFICS.contains(customer.honorific))
        return customer.honorific;
    return customer.contact_person.trimmed().isEmpty() ? HONORIFIC_COMPANY : HONORIFIC_PERSON;
}

std::optional<QString>* AppSettings::field(const QString& name) {
    return const_cast<std::optional<QString>*>(std::as_const(*this).field(name));
}

const std::optional<QString>* AppSettings::field(const QString& name) const {
    struct Entry {
        const char* name;
        std::optional<QString> AppSettings::*member;
    };
    static const Entry entries[] = {
        {"company_name", &AppSettings::company_name},
        {"representative_name", &AppSettings::representative_name},
        {"company_address", &AppSettings::company_address},
        {"company_phone", &AppSettings::company_phone},
        {"company_email", &AppSettings::company_email},
        {"invoice_registration_number", &AppSettings::invoice_registration_number},
        {"bank_name", &AppSettings::bank_name},
        {"bank_branch", &AppSettings::bank_branch},
        {"account_type", &AppSettings::account_type},
        {"account_number", &AppSettings::account_number},
        {"account_holder", &AppSettings::account_holder},
        {"seal_image_path", &AppSettings::seal_image_path},
        {"item_columns", &AppSettings::item_columns},
        {"backup_dir", &AppSettings::backup_dir},
        {"theme", &AppSettings::theme},
        {"font_scale", &AppSettings::font_scale},
        {"default_margin_rate", &AppSettings::default_margin_rate},
        {"email_subject_template", &AppSettings::email_subject_template},
        {"email_body_template", &AppSettings::email_body_template},
        {"fax_cover_subject_template", &AppSettings::fax_cover_subject_template},
        {"fax_cover_message_template", &AppSettings::fax_cover_message_template},
        {"payment_term", &AppSettings::payment_term},
        {"tax_rounding", &AppSettings::tax_rounding},
        {"date_era", &AppSettings::date_era},
        {"date_padding", &AppSettings::date_padding},
        {"reminder_subject_template", &AppSettings::reminder_subject_template},
        {"reminder_body_template", &AppSettings::reminder_body_template},
    };
    for (const Entry& e : entries)
        if (name == QLatin1String(e.name))
            return &(this->*e.member);
    return nullptr;
}

QString AppSettings::text(const QString& name) const {
    const std::optional<QString>* value = field(name);
    return value && *value ? **value : QString();
}

} // namespace qd
