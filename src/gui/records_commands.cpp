#include "gui/records_commands.h"

#include "db/master_store.h"
#include "documents/issuing.h"
#include "documents/pdf.h"
#include "documents/records_rules.h"
#include "errors.h"
#include "gui/file_dialogs.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/web_view.h"
#include "maintenance/records_export.h"
#include "maintenance/zip_archive.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

Q_LOGGING_CATEGORY(lcRecordsCommands, "quotedesk.gui.records_commands", QtWarningMsg)

const QString SCREEN_KEY = u"records"_s;

void show_records(WebView2View* view) {
    view->show_page([] { return render_records_page_html(); }, WebView2View::PageWork::Worker, PageKind::Records);
}

QString file_failure_text(const QString& lead, const QString& path, const FileError& error) {
    const QString advice = failure_cause_text(error.cause());
    return lead + QDir::toNativeSeparators(path) + u"\n\n"_s +
           (advice.isEmpty() ? u"保存先のフォルダに書き込めるか、同じ名前のファイルをほかのソフトで開いていないかを"
                               u"確かめてから、もう一度お試しください。"_s
                             : advice);
}

} // namespace

RecordsCommands::RecordsCommands(MainWindow& window) : PageController({PageKind::Records}, &window), window_(window) {
    declare<RecordSearchForm>(u"records-search"_s, &RecordsCommands::_on_records_search_requested);
    declare<RecordId>(u"records-open"_s, &RecordsCommands::_on_records_open_requested);
    declare<RecordSearchForm>(u"records-export"_s, &RecordsCommands::_on_records_export_requested);
    declare<NoArgument>(u"records-rules"_s, &RecordsCommands::_on_records_rules_requested);
}

void RecordsCommands::open_records() {
    show_records(window_._open_singleton_tab(SCREEN_KEY));
}

// One screenful from the store, by the index of 取引年月日; the page keeps its form as it is.
void RecordsCommands::_on_records_search_requested(const RecordSearch& search) {
    // The page that asked is the one in view; its screen tab otherwise.
    WebView2View* view = window_._current_browser();
    if (!view || view->page_kind() != PageKind::Records)
        view = window_.screen_tab(SCREEN_KEY);
    if (!view || view->page_kind() != PageKind::Records)
        return;
    view->run_script(records_show_script(find_archived_documents(search.query, RECORDS_PAGE_ROWS, search.offset),
                                         search.offset));
}

void RecordsCommands::_on_records_open_requested(qint64 record_id) {
    const std::optional<ArchivedDocument> record = get_archived_document(record_id);
    if (!record)
        return;
    QByteArray bytes;
    try {
        bytes = read_archived_pdf(*record);
    } catch (const IntegrityError& error) {
        // Never shown as if it were the document that was issued.
        qCWarning(lcRecordsCommands).noquote() << error.message();
        show_warning(&window_, u"保管されたPDFを開けません"_s,
                     error.message() +
                         u"\n\n発行時の記録（SHA-256）と一致しないため表示しません。バックアップから保管ファイルを"
                         u"復元するか、事務処理規程に従って経緯を記録してください。"_s);
        return;
    }
    // The stored name may come from a restored file: only its last part names the copy.
    const QString path = temp_pdf_path(QFileInfo(record->file_name).fileName());
    write_pdf_bytes(path, bytes);
    window_._on_open_pdf_in_app(path);
}

void RecordsCommands::_on_records_export_requested(const RecordSearch& search) {
    if (exporting_)
        return;
    // An empty ZIP would look like an answer to an inspection; it is not made.
    if (find_archived_documents(search.query, 0).count == 0) {
        show_info(&window_, u"ZIP出力"_s, u"この条件に合う発行済み書類はありません。検索の条件を確かめてください。"_s);
        return;
    }
    const QString path = window_._ask_save_file(DialogKind::Backup, u"電子帳簿のZIP出力"_s,
                                                records_export_file_name(search.query), ZIP_FILE_FILTER);
    if (path.isEmpty())
        return;
    exporting_ = true;
    struct Outcome {
        RecordsExportResult result;
        std::optional<FileError> failure;
        bool cancelled = false;
    };
    auto stop = std::make_shared<std::atomic_bool>(false);
    auto* busy = new QProgressDialog(u"発行済み書類を書き出しています…"_s, u"中止"_s, 0, 0, &window_);
    busy->setWindowTitle(u"ZIP出力"_s);
    busy->setWindowModality(Qt::WindowModal);
    busy->setMinimumDuration(300);
    busy->setValue(0);
    connect(busy, &QProgressDialog::canceled, this, [stop] { *stop = true; });
    auto* watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher, busy, path] {
        exporting_ = false;
        watcher->deleteLater();
        busy->deleteLater();
        const Outcome outcome = watcher->result();
        if (outcome.failure) {
            qCWarning(lcRecordsCommands).noquote() << outcome.failure->message();
            show_warning(&window_, u"書き出せませんでした"_s,
                         file_failure_text(u"ZIPファイルを書き出せませんでした:\n"_s, path, *outcome.failure));
        } else if (!outcome.cancelled) {
            if (outcome.result.left_out.isEmpty())
                show_info(&window_, u"出力完了"_s, records_export_report_text(outcome.result, path));
            else
                show_warning(&window_, u"出力完了（一部のファイルに問題があります）"_s,
                             records_export_report_text(outcome.result, path));
        }
        Q_EMIT export_finished();
    });
    const ArchiveQuery query = search.query;
    watcher->setFuture(QtConcurrent::run([query, path, stop] {
        Outcome outcome;
        try {
            const ArchiveListing listing =
                find_archived_documents(query, std::numeric_limits<qint64>::max());
            outcome.result = export_records_zip(listing, ARCHIVE_DIR(), path, [stop] { return stop->load(); });
        } catch (const ArchiveCancelled&) {
            outcome.cancelled = true;
        } catch (const FileError& error) {
            outcome.failure = error;
        } catch (const std::exception& error) {
            outcome.failure = FileError(QString::fromUtf8(error.what()));
        }
        return outcome;
    }));
}

void RecordsCommands::_on_records_rules_requested() {
    const QString path = window_._ask_save_file(DialogKind::Pdf, u"事務処理規程の保存"_s, records_rules_file_name(),
                                                PDF_FILE_FILTER);
    if (path.isEmpty())
        return;
    const QString target = with_pdf_suffix(path);
    try {
        write_records_rules_pdf(get_settings(), target);
    } catch (const FileError& error) {
        show_warning(&window_, u"保存できませんでした"_s,
                     file_failure_text(u"PDFファイルを保存できませんでした:\n"_s, target, error));
        return;
    }
    show_info(&window_, u"出力完了"_s,
              u"事務処理規程の案をPDFで保存しました:\n"_s + QDir::toNativeSeparators(target) +
                  u"\n\n内容を確かめ、空欄（施行日・担当者など）を記入してから署名・押印してください。"_s);
}

} // namespace qd
