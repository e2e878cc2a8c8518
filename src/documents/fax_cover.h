#pragma once
// The one-page fax cover printed in front of a document.
#include "records.h"

#include <QDate>

namespace qd {

// Reads the settings afresh. `body_page_count` is the document's own page count; the cover
// states it plus one. `total` is already in its display form ("11,000円").
QString render_fax_cover_html(const QString& customer_name, const QString& project_name,
                              const QString& document_type, int body_page_count,
                              const QString& quote_number = {}, const QString& total = {});
// The same with the settings and the date given.
QString render_fax_cover_html(const AppSettings& settings, const QDate& today, const QString& customer_name,
                              const QString& project_name, const QString& document_type, int body_page_count,
                              const QString& quote_number = {}, const QString& total = {});

} // namespace qd
