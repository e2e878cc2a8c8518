#include "gui/pdf_mail.h"

#include "gui/message_boxes.h"
#include "platform/external_apps.h"

#include <QDir>
#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace qd {

void mail_pdf(QWidget* parent, const QString& path, const QuoteEmail& email,
              const std::function<void(MailOutcome)>& after) {
    mail_pdfs(parent, QStringList{path}, email, after);
}

void mail_pdfs(QWidget* parent, const QStringList& paths, const QuoteEmail& email,
               const std::function<void(MailOutcome)>& after) {
    QStringList native;
    for (const QString& path : paths)
        native << QDir::toNativeSeparators(path);
    const QString shown = native.join(u'\n');
    const QPointer<QWidget> owner(parent);
    compose_mail_with_attachment(
        email.to, email.subject, email.body, paths, parent, [owner, shown, after](MailOutcome outcome) {
            if (after && owner)
                after(outcome);
            const QString prepared = u"メールを準備しました"_s;
            const QString saved = u"PDFを保存しました:\n"_s + shown + u"\n\n"_s;
            switch (outcome) {
            case MailOutcome::Attached:
                show_info(owner, prepared, saved + u"既定のメールソフトで、このPDFを添付した新規メールを開きました。"_s);
                break;
            case MailOutcome::WithoutAttachment:
                show_info(owner, prepared,
                          saved + u"既定のメールソフトで新規メールを開きました。この環境ではPDFを自動で添付できない"
                                  u"ため（mailto:）、開いたメールに上記PDFを手動で添付してください。"_s);
                break;
            case MailOutcome::Failed:
                show_warning(owner, u"メールソフトを開けませんでした"_s,
                             u"PDFは保存されました:\n"_s + shown +
                                 u"\n\n既定のメールソフトを開けなかったため、メールはお使いのメールソフトから"
                                 u"ご自身で作成してください。"_s);
                break;
            }
        });
}

} // namespace qd
