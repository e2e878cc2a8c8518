#pragma once
// 締め請求: the user picks a closing date and the customers (those billed by closing ticked
// first), sees what each 合計請求書 will bill before anything is written, and 作成 writes them
// all in one transaction. A closing already billed is offered to be made again, never doubled.
#include "db/statement_store.h"
#include "documents/issuing.h"

#include <QDialog>
#include <QFutureWatcher>

class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QTextBrowser;

namespace qd {

class ClosingDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ClosingDialog(QWidget* parent = nullptr, const QDate& closing_date = QDate::currentDate());
    ~ClosingDialog() override;

    QDateEdit* date_edit() const { return date_edit_; }
    QListWidget* customer_list() const { return customers_; }
    QTextBrowser* preview() const { return preview_; }
    QPushButton* create_button() const { return create_button_; }
    // The drafts the preview shows, once it is ready for the date and customers chosen now.
    const QList<StatementDraft>& drafts() const { return drafts_; }
    bool preview_ready() const { return ready_; }
    // The statements 作成 wrote, in the order of the customers.
    const QList<qint64>& written_ids() const { return written_; }
    // The customers ticked, in list order.
    QList<qint64> chosen_customers() const;

  Q_SIGNALS:
    void preview_updated();

  private:
    void _refresh_preview();
    void _on_create();

    QDateEdit* date_edit_ = nullptr;
    QListWidget* customers_ = nullptr;
    QTextBrowser* preview_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* create_button_ = nullptr;
    // The drafts with the marks of the statements they would make again, read together.
    struct Reading {
        QList<StatementDraft> drafts;
        QHash<qint64, QList<IssueMark>> existing;
    };
    QFutureWatcher<Reading> watcher_;
    int generation_ = 0;
    bool ready_ = false;
    QList<StatementDraft> drafts_;
    QList<qint64> written_;
};

} // namespace qd
