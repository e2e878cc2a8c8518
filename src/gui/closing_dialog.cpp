/*
 * Lets a user preview and write the closing statements of the ticked customers. A change of date
 * or ticks starts a reading on a worker thread, and its result fills the drafts, the preview and
 * the count on the GUI thread. A generation number ties each reading to the choice it was made
 * for, and the create button works only while the two match. Creating asks about statements that
 * already exist, writes all drafts in one call, then closes the dialog with the new ids kept for
 * the caller.
 */
#include "gui/closing_dialog.h"

#include "db/master_store.h"
#include "documents/statement_paper.h"
#include "gui/message_boxes.h"
#include "text.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace qd {

namespace {

const QString TITLE = QStringLiteral("締め請求");

} // namespace

ClosingDialog::ClosingDialog(QWidget* parent, const QDate& closing_date) : QDialog(parent) {
    setWindowTitle(TITLE);
    resize(920, 620);

    auto* date_label = new QLabel(QStringLiteral("締め日(&D)"));
    // An invalid date from the caller falls back to today.
    date_edit_ = new QDateEdit(closing_date.isValid() ? closing_date : QDate::currentDate());
    date_edit_->setCalendarPopup(true);
    date_edit_->setDisplayFormat(QStringLiteral("yyyy年M月d日"));
    date_edit_->setAccessibleName(QStringLiteral("締め日"));
    date_label->setBuddy(date_edit_);
    auto* date_note = new QLabel(QStringLiteral("得意先ごとの締め日で、この日以前の直近の締めを請求します。"));
    date_note->setWordWrap(true);

    auto* customers_label = new QLabel(QStringLiteral("得意先(&C)"));
    customers_ = new QListWidget;
    customers_->setAccessibleName(QStringLiteral("得意先"));
    customers_label->setBuddy(customers_);
    for (const Customer& customer : list_customers()) {
        const BillingMethod method = billing_method_from_code(customer.billing_method);
        auto* item = new QListWidgetItem(QStringLiteral("%1（%2締め・%3）")
                                             .arg(or_not_entered(customer.name), closing_day_label(customer.closing_day),
                                                  billing_method_label(method)));
        // The id travels with the row, so chosen_customers can read it back without another look
        // at the store.
        item->setData(Qt::UserRole, customer.id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Ticks are set before itemChanged is connected below, so filling the list starts no
        // readings.
        item->setCheckState(method == BillingMethod::Closing ? Qt::Checked : Qt::Unchecked);
        customers_->addItem(item);
    }

    preview_ = new QTextBrowser;
    preview_->setAccessibleName(QStringLiteral("プレビュー"));
    // A click on a link must not make the browser leave the preview.
    preview_->setOpenLinks(false);
    status_ = new QLabel;
    status_->setTextFormat(Qt::PlainText);

    auto* left = new QWidget;
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->addWidget(date_label);
    left_layout->addWidget(date_edit_);
    left_layout->addWidget(date_note);
    left_layout->addWidget(customers_label);
    left_layout->addWidget(customers_, 1);
    auto* splitter = new QSplitter;
    splitter->addWidget(left);
    splitter->addWidget(preview_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 640});

    auto* buttons = new QDialogButtonBox;
    create_button_ = buttons->addButton(QStringLiteral("作成"), QDialogButtonBox::AcceptRole);
    create_button_->setAccessibleName(QStringLiteral("作成"));
    QPushButton* close = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    close->setAccessibleName(QStringLiteral("閉じる"));
    create_button_->setDefault(true);
    connect(create_button_, &QPushButton::clicked, this, &ClosingDialog::_on_create);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    setTabOrder(date_edit_, customers_);
    setTabOrder(customers_, preview_);
    setTabOrder(preview_, create_button_);
    setTabOrder(create_button_, close);

    connect(date_edit_, &QDateEdit::dateChanged, this, &ClosingDialog::_refresh_preview);
    connect(customers_, &QListWidget::itemChanged, this, &ClosingDialog::_refresh_preview);
    // Connected before the first reading and before the one-shot handlers of _refresh_preview, so
    // on each finish this check of the generation runs ahead of a restart.
    connect(&watcher_, &QFutureWatcherBase::finished, this, [this] {
        // A result for a date or choice changed since is dropped; the newer reading follows.
        if (watcher_.property("generation").toInt() != generation_)
            return;
        const Reading reading = watcher_.result();
        drafts_ = reading.drafts;
        ready_ = true;
        preview_->setHtml(closing_preview_html(drafts_, get_settings(), reading.existing));
        // Drafts without content stay in the preview but are not counted. With five drafts of
        // which two have nothing to bill, the status says 3件; with none billable the button stays
        // disabled.
        const qsizetype billable = std::count_if(drafts_.cbegin(), drafts_.cend(), statement_has_content);
        status_->setText(QStringLiteral("作成する合計請求書: %1件").arg(billable));
        create_button_->setEnabled(billable > 0);
        Q_EMIT preview_updated();
    });
    _refresh_preview();
}

// The worker holds its own copies of the ids and date, yet the dialog waits for it, so no reading
// goes on after the dialog is gone.
ClosingDialog::~ClosingDialog() {
    watcher_.waitForFinished();
}

QList<qint64> ClosingDialog::chosen_customers() const {
    QList<qint64> ids;
    for (int row = 0; row < customers_->count(); ++row)
        if (customers_->item(row)->checkState() == Qt::Checked)
            ids.append(customers_->item(row)->data(Qt::UserRole).toLongLong());
    return ids;
}

// Marks the shown drafts as stale at once, then starts a reading or queues one behind the reading
// that is running. drafts_ keeps its old contents meanwhile, which is why ready_ has to be checked
// before they are used.
void ClosingDialog::_refresh_preview() {
    ready_ = false;
    create_button_->setEnabled(false);
    status_->setText(QStringLiteral("読み込み中…"));
    // Raised on every call, even when no reading can start yet, so that the result of the running
    // one is recognised as out of date.
    const int generation = ++generation_;
    const QList<qint64> ids = chosen_customers();
    const QDate date = date_edit_->date();
    // Only one reading at a time; a later change starts again once this one is done.
    if (watcher_.isRunning()) {
        // Each change during a reading adds its own one-shot handler, and only the latest acts.
        // With reading 1 running, two changes make generations 2 and 3; on finish the handler for
        // 2 does nothing, and the one for 3 calls again and starts generation 4.
        connect(&watcher_, &QFutureWatcherBase::finished, this, [this, generation] {
            if (generation == generation_)
                _refresh_preview();
        }, Qt::SingleShotConnection);
        return;
    }
    // Set before the future, so the finished handler compares the number of this reading and not
    // of the one before.
    watcher_.setProperty("generation", generation);
    // Captures by value: the worker touches neither the widgets nor the members of the dialog.
    watcher_.setFuture(QtConcurrent::run([ids, date] {
        Reading reading{prepare_statements(ids, date), {}};
        reading.existing = existing_statement_marks(reading.drafts);
        return reading;
    }));
}

// Writes what the preview showed, not a fresh reading. Up to write_statements each way out leaves
// the store untouched and the dialog open.
void ClosingDialog::_on_create() {
    if (!ready_)
        return;
    QList<StatementDraft> to_write;
    for (const StatementDraft& draft : drafts_)
        if (statement_has_content(draft))
            to_write.append(draft);
    if (to_write.isEmpty()) {
        show_info(this, TITLE, QStringLiteral("作成する合計請求書はありません。"));
        return;
    }
    const qsizetype existing =
        std::count_if(to_write.cbegin(), to_write.cend(), [](const StatementDraft& d) { return d.existing_id.has_value(); });
    bool replace = false;
    QString reason;
    if (existing > 0) {
        const std::optional<int> choice = ask_choice(
            this, TITLE,
            QStringLiteral("%1件の得意先は、この締めの合計請求書を作成済みです。\n"
                           "作り直すと作成済みのものと置き換えます（同じ期間を二重に請求することはありません）。"
                           "発行済みの合計請求書は消さずに、訂正として同じ番号の新しい版を作ります。")
                .arg(existing),
            {QStringLiteral("作り直す"), QStringLiteral("作成済みは残す")});
        // Closing the question without an answer gives up the whole run, unlike 作成済みは残す, which
        // goes on with replace false.
        if (!choice)
            return;
        // The choice is the index into the button list above: 0 makes the statements again, 1
        // keeps them.
        replace = *choice == 0;
        // An issued statement is a record: making it again is a 訂正, and its reason is kept. One
        // that would come out the same stays as sent and is not asked about.
        QStringList issued;
        if (replace)
            for (const StatementDraft& draft : to_write)
                if (draft.existing_id && statement_write_corrects(draft))
                    if (const std::optional<StoredStatement> stored = load_statement(*draft.existing_id))
                        issued << QStringLiteral("・") + stored->number + u' ' + or_not_entered(stored->draft.customer.name);
        if (!issued.isEmpty()) {
            const std::optional<QString> asked =
                ask_reason(this, QStringLiteral("訂正"),
                           QStringLiteral("次の合計請求書は発行済みです。発行した版は電子帳簿に「訂正前の版」として残り、"
                                          "新しい版を作ります。\n") +
                               issued.join(u'\n') + QStringLiteral("\n\n訂正の理由:"));
            if (!asked)
                return;
            // Stays empty when no issued statement would be corrected. One reason serves all the
            // corrections of this run.
            reason = *asked;
        }
    }
    // The single call covers new and existing statements alike; `replace` decides for those that
    // exist.
    const ClosingWriteResult run = write_statements(to_write, replace, reason);
    if (run.changed) {
        show_warning(this, TITLE,
                     QStringLiteral("プレビューの後に、ほかの操作で請求済みになった書類があります。何も作成していません。\n"
                                    "プレビューを更新しました。確かめてから、もう一度作成してください。"));
        _refresh_preview();
        return;
    }
    // Filled only once the run is known to have gone through, so written_ids never names
    // statements of a run that was turned back.
    written_.clear();
    QStringList refused;
    for (qsizetype i = 0; i < run.results.size(); ++i) {
        const StatementWriteResult& result = run.results[i];
        if (result.outcome == StatementWrite::Written && result.id)
            written_.append(*result.id);
        // Results are matched to drafts by position: results[i] belongs to to_write[i], so the
        // customer's name is taken from there.
        if (result.outcome == StatementWrite::Refused)
            refused << QStringLiteral("・") + or_not_entered(to_write.value(i).customer.name);
    }
    if (!refused.isEmpty())
        show_warning(this, TITLE,
                     QStringLiteral("次の得意先の合計請求書は作り直していません。後の締めの合計請求書が、この締めの"
                                    "今回ご請求額を前回請求額として引き継いでいるため、金額を変えると合わなくなります。\n") +
                         refused.join(u'\n') +
                         QStringLiteral("\n\n作り直すには、先に後の締めの合計請求書を得意先元帳から取消してください。"));
    // Refused statements do not hold the dialog open; the caller still gets the ids of those
    // written.
    accept();
}

} // namespace qd
