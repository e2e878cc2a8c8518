// Saved files on a full disk: the CSV, the PDF, the unsaved-work draft and the backup each fail
// with the disk-full cause and leave the previous file as it was, and work again once there is
// room. Both ways of filling the disk run: a small tmpfs (as root) and a file size limit.
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "documents/pdf.h"
#include "editing/panel_draft.h"
#include "errors.h"
#include "export/csv_exporter.h"
#include "maintenance/backup.h"
#include "maintenance/zip_archive.h"
#include "saved_file.h"
#include "test_support.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;
using qd::test::FullDiskKind;

namespace {

PanelDraft draft_with(const QString& name) {
    PanelDraft draft;
    draft.customer_name = u"株式会社サンプル"_s;
    draft.project_name = u"事務所PC入替"_s;
    QuoteItem item;
    item.product_name = name;
    item.unit_price = 1000;
    item.sale_price = 1200;
    draft.items = {item, item};
    return draft;
}

// The write under test into `path`; the data a backup holds differs from round to round.
void change_data(int round) {
    create_customer(u"顧客 %1"_s.arg(round));
    // Bytes that do not compress, so the archive outgrows the size limit.
    QByteArray photo(256 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < photo.size(); ++i)
        photo[i] = char(QRandomGenerator::global()->bounded(256));
    QVERIFY(test::write_file(QDir(ASSETS_DIR()).filePath(u"photo.bin"_s), photo));
}

// The database's side files need room while the backup reads it.
constexpr long long BACKUP_SIZE_LIMIT = 128 * 1024;

void write_target(const QString& target, const QString& path, int round) {
    if (target == u"csv") {
        SalesItem sale;
        sale.customer_name = u"株式会社サンプル"_s;
        sale.product_name = u"ルーター %1"_s.arg(round);
        sale.issued_at = u"2024-04-01T00:00:00"_s;
        sale.sale_price = 12000;
        export_sales_simple(path, {sale});
    } else if (target == u"pdf") {
        write_document_pdf(u"<p>見積書 %1</p>"_s.arg(round), path, u"見積書番号 1"_s);
    } else if (target == u"draft") {
        write_draft_file(path, draft_with(u"ルーター %1"_s.arg(round)));
    } else if (target == u"backup") {
        write_backup_archive(path);
    } else {
        write_file_proven(path, QByteArray(3000, char('a' + round)), u"ファイル"_s);
    }
}

QString file_name(const QString& target) {
    if (target == u"csv")
        return u"売上明細.csv"_s;
    if (target == u"pdf")
        return u"見積書.pdf"_s;
    if (target == u"draft")
        return u"unsaved_quote.json"_s;
    if (target == u"backup")
        return u"quotedesk_backup.zip"_s;
    return u"plain.bin"_s;
}

} // namespace

class TestFullDisk : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void failed_write_keeps_the_previous_file_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("existing");
        for (const auto& [kind, kind_name] : {std::pair{FullDiskKind::Tmpfs, "tmpfs"},
                                              std::pair{FullDiskKind::SizeLimit, "size limit"}}) {
            for (const char* target : {"csv", "pdf", "draft", "backup", "plain"}) {
                for (const bool existing : {false, true}) {
                    QTest::addRow("%s, %s, %s", kind_name, target, existing ? "over the last good file" : "new file")
                        << int(kind) << QString::fromLatin1(target) << existing;
                }
            }
        }
    }

    void failed_write_keeps_the_previous_file() {
        QFETCH(int, kind);
        QFETCH(QString, target);
        QFETCH(bool, existing);
        test::TempBaseDir base;
        ensure_data_dirs();
        init_db();
        test::FullDisk disk{FullDiskKind(kind)};
        if (!disk.unavailable_reason().isEmpty())
            QSKIP(qPrintable(disk.unavailable_reason()));

        const QString path = QDir(disk.path()).filePath(file_name(target));
        QByteArray before;
        if (existing) {
            change_data(1);
            write_target(target, path, 1);
            before = test::read_file(path);
            QVERIFY(before.size() > 8);
        }
        const QStringList files_before = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);

        change_data(2);
        disk.fill(target == u"backup" ? BACKUP_SIZE_LIMIT : 8);
        bool refused = false;
        try {
            write_target(target, path, 2);
        } catch (const FileError& error) {
            refused = true;
            QVERIFY2(error.cause() == FailureCause::DiskFull, qPrintable(error.message()));
            QVERIFY2(error.message().contains(QDir::toNativeSeparators(path)), qPrintable(error.message()));
        }
        disk.empty();
        QVERIFY2(refused, "a write to a full disk was reported as done");
        QCOMPARE(QFileInfo::exists(path), existing);
        QCOMPARE(test::read_file(path), before);
        // Nothing half-written is left beside it either.
        QStringList files_after = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        files_after.removeAll(u".filler"_s);
        QCOMPARE(files_after, files_before);

        // With room again the same write succeeds.
        change_data(3);
        write_target(target, path, 3);
        QVERIFY(test::read_file(path) != before);
        if (target == u"draft") {
            const std::optional<PanelDraft> draft = read_draft_file(path);
            QVERIFY(draft);
            QCOMPARE(draft->items.front().product_name, u"ルーター 3"_s);
        } else if (target == u"backup") {
            QVERIFY(ZipReader(path).find(u"quotedesk.db"_s));
        }
    }
};

QTEST_MAIN(TestFullDisk)
#include "tst_full_disk.moc"
