#include "gui/paper_commands.h"

#include "db/credit_note_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "documents/invoice_papers.h"
#include "editing/panel_rules.h"
#include "gui/message_boxes.h"
#include "gui/pdf_mail.h"
#include "gui/receipt_dialog.h"
#include "gui/registration_warning.h"

#include <QCursor>
#include <QDir>
#include <QMenu>

namespace qd {

namespace {

enum class PdfCommand { Save, Open, Fax, Email };

// The PDF commands for `title` in a menu at the pointer; none when it was dismissed.
std::optional<PdfCommand> choose_pdf_command(QWidget* parent, const QString& title) {
    QMenu menu(parent);
    menu.addSection(title + QStringLiteral(" PDF"));
    const QList<std::pair<PdfCommand, QString>> entries{
        {PdfCommand::Save, QStringLiteral("名前を付けて保存...")},
        {PdfCommand::Open, QStringLiteral("アプリ内で開く")},
        {PdfCommand::Fax, QStringLiteral("FAX送付状を付けてアプリ内で開く")},
        {PdfCommand::Email, QStringLiteral("メールで送る")},
    };
    for (const auto& [command, label] : entries)
        menu.addAction(label)->setData(int(command));
    const QAction* chosen = menu.exec(QCursor::pos());
    if (!chosen || !chosen->data().isValid())
        return std::nullopt;
    return PdfCommand(chosen->data().toInt());
}

QString caption_of(const Quote& quote) {
    return QStringLiteral("「") + document_caption(quote.customer_name, quote.project_name) +
           QStringLiteral("」の領収書");
}

} // namespace

void make_invoice_paper_pdf(QWidget* parent, qint64 invoice_id, DocumentKind kind,
                            const std::function<PdfPathChooser(bool prompt_for_path)>& path_chooser,
                            const std::function<void(const QString& path)>& open_in_app) {
    const std::optional<Quote> quote = get_quote(invoice_id);
    if (!quote || !quote->is_invoice())
        return;
    const std::optional<PdfCommand> command = choose_pdf_command(parent, document_title(kind));
    if (!command)
        return;
    std::optional<Receipt> receipt;
    if (kind == DocumentKind::Receipt) {
        const double total = stored_invoice_owed(invoice_id);
        const QList<Payment> payments = list_payments(invoice_id);
        ReceiptDialog dialog(total, summarize_payments(total, payments).received,
                             default_receipt(total, payments, QDate::currentDate()), caption_of(*quote), parent);
        if (dialog.exec() != QDialog::Accepted)
            return;
        receipt = dialog.receipt();
    }
    const PdfPathChooser choose_path = path_chooser(*command == PdfCommand::Save || *command == PdfCommand::Email);
    const bool fax = *command == PdfCommand::Fax;
    const std::optional<QString> path = receipt ? generate_receipt_pdf(invoice_id, *receipt, choose_path, fax)
                                                : generate_delivery_note_pdf(invoice_id, choose_path, fax);
    if (!path)
        return;
    // The delivery note prints the invoice's rates and tax; a receipt counts only as 適格簡易請求書.
    if (!receipt)
        warn_once_without_registration_number(parent, DOC_TITLE_DELIVERY_NOTE);
    else if (receipt->qualified)
        warn_once_without_registration_number(parent, DOC_TITLE_RECEIPT, QStringLiteral("適格簡易請求書"));
    switch (*command) {
    case PdfCommand::Save:
        show_info(parent, QStringLiteral("出力完了"),
                  QStringLiteral("PDFを保存しました:\n") + QDir::toNativeSeparators(*path));
        break;
    case PdfCommand::Open:
    case PdfCommand::Fax:
        open_in_app(*path);
        break;
    case PdfCommand::Email:
        mail_pdf(parent, *path,
                 receipt ? build_receipt_email(*quote, *receipt)
                         : build_delivery_note_email(*quote, list_quote_items(invoice_id)));
        break;
    }
}

} // namespace qd
