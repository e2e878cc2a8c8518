#pragma once
// Quotes, invoices and their line items. Every call opens its own connection and is its own
// transaction.
#include "records.h"

namespace qd {

qint64 create_quote(const QString& customer_name, const QString& project_name,
                    std::optional<qint64> customer_id = std::nullopt, const QString& notes = {},
                    const std::optional<QString>& created_at = std::nullopt,
                    const QString& document_type = DOC_TYPE_QUOTE,
                    const std::optional<QString>& issued_at = std::nullopt,
                    const QString& honorific = HONORIFIC_COMPANY);

void update_quote_header(qint64 quote_id, const QString& customer_name, const QString& project_name,
                         std::optional<qint64> customer_id = std::nullopt, const QString& notes = {},
                         const std::optional<QString>& date_field = std::nullopt,
                         const std::optional<QString>& date_value = std::nullopt,
                         const QString& honorific = HONORIFIC_COMPANY);

qint64 add_quote_item(qint64 quote_id, const QString& product_name, const QString& source_url,
                      double unit_price, qint64 quantity, double margin_rate, qint64 round_unit,
                      const QString& round_mode, double sale_price, const QString& unit = QStringLiteral("個"),
                      bool tax_included = false, const QString& product_detail = {});

void delete_quote_items(qint64 quote_id);
void mark_as_invoice(qint64 quote_id);
void apply_tax_included_discount(qint64 quote_id);
void clear_tax_included(qint64 quote_id);
void set_quote_sent(qint64 quote_id, bool sent);
QList<Quote> list_quotes(const std::optional<QString>& document_type = std::nullopt);
std::optional<Quote> get_quote(qint64 quote_id);
void delete_quote(qint64 quote_id);
QList<QuoteItem> list_quote_items(qint64 quote_id);

} // namespace qd
