// Another desk on the same office server, as a program of its own with its own data folder:
// the window tests have it write while they watch their own lists.
//   second_desk save CUSTOMER [invoice]   a new document of one line (11,000 円 with tax); prints its id
//   second_desk pay ID AMOUNT             a payment on invoice ID, dated today
//   second_desk delete ID
#include "config.h"
#include "db/database.h"
#include "db/payment_store.h"
#include "db/quote_store.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace qd;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    // A data folder of its own; the server's database is the one the tests' desk uses (a
    // test::TempBaseDir would empty it).
    QTemporaryDir base;
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
    try {
        ensure_data_dirs();
        init_db();
        if (args[0] == QLatin1String("save") && args.size() >= 2) {
            const bool invoice = args.value(2) == QLatin1String("invoice");
            SaveDocumentRequest request;
            request.customer_name = args[1];
            request.project_name = QStringLiteral("別の席から");
            request.document_type = invoice ? DOC_TYPE_INVOICE : DOC_TYPE_QUOTE;
            request.date_field = invoice ? QStringLiteral("issued_at") : QStringLiteral("created_at");
            request.date_value = QDate::currentDate().toString(u"yyyy-MM-dd'T'00:00:00");
            QuoteItem item;
            item.product_name = QStringLiteral("作業");
            item.unit_price = 8000;
            item.quantity = 1;
            item.margin_rate = 25;
            item.round_unit = 1;
            item.round_mode = QStringLiteral("up");
            item.sale_price = 10000;
            request.items = {item};
            std::printf("%lld\n", static_cast<long long>(save_quote_document(request)));
        } else if (args[0] == QLatin1String("pay") && args.size() == 3) {
            PaymentRequest request;
            request.quote_id = args[1].toLongLong();
            request.paid_on = QDate::currentDate().toString(Qt::ISODate);
            request.amount = args[2].toDouble();
            const PaymentResult result = add_payment(request);
            if (!result.id) {
                std::fprintf(stderr, "%s\n", qPrintable(result.refusal));
                return 1;
            }
        } else if (args[0] == QLatin1String("delete") && args.size() == 2) {
            delete_quote(args[1].toLongLong());
        } else {
            return 2;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
