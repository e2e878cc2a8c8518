#pragma once
// The one reminder that invoices are being printed without the 登録番号 a qualified invoice needs.
#include <QString>

class QWidget;

namespace qd {

// After a qualified paper's PDF was written (an invoice, its delivery note, a receipt made as
// 適格簡易請求書, a credit note): when the settings hold no 登録番号, warns the first time in
// this run of the program, so that the user learns it without being told at every paper.
// `paper` names what was printed and `qualified_as` what it fails to be.
void warn_once_without_registration_number(QWidget* parent, const QString& paper = QStringLiteral("請求書"),
                                           const QString& qualified_as = QStringLiteral("適格請求書（インボイス）"));
// Tests start each case as a fresh run.
void _reset_registration_warning();

} // namespace qd
