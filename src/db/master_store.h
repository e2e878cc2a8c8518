#pragma once
// Customers, products, the settings row and the start-page shortcut slots.
#include "billing.h"
#include "records.h"

namespace qd {

qint64 create_customer(const QString& name, const QString& address = {}, const QString& phone = {},
                       const QString& email = {}, const QString& notes = {},
                       const QString& payment_term = {});
// Without a payment term the stored one stays.
void update_customer(qint64 customer_id, const QString& name, const QString& address = {},
                     const QString& phone = {}, const QString& email = {}, const QString& notes = {},
                     const std::optional<QString>& payment_term = std::nullopt);
// 締め日 and 請求方法 of a customer; a day outside 1–28 is stored as 末日.
void save_customer_billing(qint64 customer_id, int closing_day, BillingMethod method);
// Every column of the record in one statement: a new customer when its id is 0 (the new id is
// returned), else that customer's row. An unknown 敬称 is stored empty, a 締め日 outside 1–28 as
// 末日.
qint64 save_customer(const Customer& customer);
void delete_customer(qint64 customer_id);
QList<Customer> list_customers();
std::optional<Customer> get_customer(qint64 customer_id);
// The customer a document names, as the quote panel links a typed name: exactly that name,
// the oldest record when several share it. None for an empty name.
std::optional<Customer> find_customer_by_name(const QString& name);

qint64 create_product(const QString& name, double price = 0, double cost = 0, const QString& notes = {});
void update_product(qint64 product_id, const QString& name, double price = 0, double cost = 0,
                    const QString& notes = {});
void delete_product(qint64 product_id);
QList<Product> list_products();
std::optional<Product> get_product(qint64 product_id);

AppSettings get_settings();
void save_settings(const AppSettings& settings);
bool is_setup_wizard_completed();
// First month (1–12) of the business year; 1 when none is stored.
int get_fiscal_year_start_month();
void save_fiscal_year_start_month(int month);
// The CSV export dialog's last choice as stored text; empty when none.
// 入金口座 offered by the payment dialog, the first being the default; never empty.
QStringList get_deposit_accounts();
// Blank and repeated names are dropped; an empty list stores 普通預金 alone.
void save_deposit_accounts(const QStringList& accounts);
// The stored form: one account a line.
QStringList parse_deposit_accounts(const QString& text);
// The account the journals book 源泉徴収 on (the withheld part of a fee the customer pays to
// the tax office); 仮払税金 unless the user names another.
inline const QString DEFAULT_WITHHOLDING_ACCOUNT = QStringLiteral("仮払税金");
QString get_withholding_account();
void save_withholding_account(const QString& account);

QString get_csv_export_choice();
void save_csv_export_choice_text(const QString& text);
void mark_setup_wizard_completed();

void save_item_columns(const QList<ItemColumn>& columns);

ShortcutMap list_shortcuts();
void save_shortcut(int slot, const QString& label, const QString& url);
void delete_shortcut(int slot);

} // namespace qd
