// What issuing adds to saving a 40-item invoice as PDF: the archive's write-once copy (flushed to
// the disk), its SHA-256, the snapshot and the record, measured as the difference between saving
// a draft without issuing and saving an identical draft that is issued by the save (target: at
// most 50 ms more). Medians of several documents, each saved once, in the same run.
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "documents/issuing.h"
#include "timing.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace qd;

namespace {

constexpr int ITEMS = 40;
constexpr int ROUNDS = 9;

qint64 forty_item_invoice(int n) {
    const qint64 id = create_quote(QStringLiteral("株式会社ベンチ商事%1").arg(n), QStringLiteral("事務所ネットワーク工事"),
                                   std::nullopt, {}, QStringLiteral("2024-05-01T09:00:00"), DOC_TYPE_INVOICE,
                                   QStringLiteral("2024-05-10T00:00:00"));
    for (int i = 0; i < ITEMS; ++i)
        add_quote_item(id, QStringLiteral("LANケーブル Cat6A %1m（より線・ブルー）").arg(i + 1),
                       QStringLiteral("https://shop.example/p/%1").arg(i), 480.0 + i * 10, 1 + i % 4, 25, 10,
                       QStringLiteral("up"), 600.0 + i * 15);
    return id;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTemporaryDir base;
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
    ensure_data_dirs();
    init_db();
    AppSettings settings;
    settings.company_name = QStringLiteral("株式会社テスト商会");
    settings.company_address = QStringLiteral("東京都渋谷区渋谷1-2-3");
    settings.bank_name = QStringLiteral("みずほ銀行");
    save_settings(settings);
    const QString out = QDir(base.path()).filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const PdfPathChooser chooser = [&out](const QString& name) { return std::optional<QString>(QDir(out).filePath(name)); };

    // One save of each kind first, so that fonts and the PDF writer are warm for both.
    produce_quote_pdf(forty_item_invoice(-1), chooser, false, std::nullopt);
    produce_quote_pdf(forty_item_invoice(-2), chooser, false, IssueAction::SavedPdf);

    QList<double> plain, issued;
    for (int round = 0; round < ROUNDS; ++round) {
        const qint64 draft = forty_item_invoice(round * 2);
        const qint64 to_issue = forty_item_invoice(round * 2 + 1);
        plain << bench::once_ms([&] { produce_quote_pdf(draft, chooser, false, std::nullopt); });
        issued << bench::once_ms([&] { produce_quote_pdf(to_issue, chooser, false, IssueAction::SavedPdf); });
    }
    const qsizetype archived = QDir(ARCHIVE_DIR()).entryList({QStringLiteral("*.pdf")}, QDir::Files).size();
    const double added = median(issued) - median(plain);
    const QList<ArchivedDocument> records = list_archived_documents();
    std::printf("a 40-item invoice's snapshot: %.1f KB of text in the store\n", records.first().snapshot.size() / 1024.0);
    std::printf("40-item invoice saved as PDF, median of %d: %.1f ms without issuing, %.1f ms issued by the save\n",
                ROUNDS, median(plain), median(issued));
    std::printf("issuing adds %.1f ms (archive write with flush + SHA-256 + snapshot + record); target at most 50 ms: "
                "%s (%.2fx of the target); %lld files archived\n",
                added, added <= 50 ? "met" : "NOT MET", added / 50.0, qlonglong(archived));
    return archived == ROUNDS + 1 ? 0 : 1;
}
