#pragma once
// The one reminder that invoices are being printed without the 登録番号 a qualified invoice needs.
class QWidget;

namespace qd {

// After an invoice's PDF was written: when the settings hold no 登録番号, warns the first time
// in this run of the program, so that the user learns it without being told at every paper.
void warn_once_without_registration_number(QWidget* parent);
// Tests start each case as a fresh run.
void _reset_registration_warning();

} // namespace qd
