#pragma once
// Monthly billing in the window: the 締め請求 dialog, the 合計請求書 PDFs (opened, saved, mailed),
// and the pages of the customer ledger and the ageing table with their PDF and CSV.
#include "documents/customer_reminder.h"
#include "documents/issuing.h"
#include "gui/page_command_registry.h"

#include <functional>
#include <optional>

namespace qd {

class MainWindow;

class BillingCommands : public PageController {
    Q_OBJECT
  public:
    explicit BillingCommands(MainWindow& window);

    // 締め請求 for a closing date picked in the dialog; after 作成, the PDFs into a folder if
    // the user wants them.
    void open_closing_dialog();
    // The screens, in their own tabs ("ledger", "ageing").
    void open_ledger(std::optional<qint64> customer_id = std::nullopt);
    void open_ageing();
    // Shows the ledger and ageing pages again where they are open (after a closing, a payment).
    void reload_open_pages();

    // A 合計請求書 in the program's PDF view; says so when it is gone (made again meanwhile).
    void _on_statement_pdf_open(qint64 statement_id);
    void _on_statement_pdf_save(qint64 statement_id);
    void _on_statement_pdf_email(qint64 statement_id);
    // 取消 with a reason; its sources may be billed again.
    void _on_statement_cancel(qint64 statement_id);
    // 入金を記録...: the payment dialog on the statement; the pages show the payment after.
    void _on_statement_payment(qint64 statement_id);
    // お支払いのお願い mailed with its papers, issued as mailed, written where `ask_where` says
    // (asked once every archived file has been checked; none: given up); the day noted on each.
    void send_reminder(const CustomerReminder& reminder, const std::function<std::optional<PdfPathChooser>()>& ask_where);

  private:
    void _on_ledger_customer(qint64 customer_id);
    void _on_ledger_pdf(qint64 customer_id);
    void _on_ledger_csv(qint64 customer_id);
    void _on_ageing_pdf();
    void _on_ageing_csv();
    // お支払いのお願い to a customer of the ageing table: every overdue invoice in one mail.
    void _on_ageing_reminder(qint64 customer_id);
    void _on_invoice_pdf_open(qint64 quote_id);
    bool _statement_gone(qint64 statement_id);
    // The statement's PDF where `choose_path` says, issued as `issue` asks; the boxes for a
    // cancelled statement or a damaged archive file.
    std::optional<QString> _statement_pdf(qint64 statement_id, const PdfPathChooser& choose_path,
                                          std::optional<IssueAction> issue);
    void _save_statement_pdfs(const QList<qint64>& ids);

    MainWindow& window_;
    std::optional<qint64> ledger_customer_;
};

} // namespace qd
