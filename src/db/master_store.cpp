#include "db/master_store.h"

#include "billing.h"
#include "db/database.h"
#include "payments.h"
#include "text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace qd {

namespace {

constexpr const char* CUSTOMER_COLUMNS = "id, name, address, phone, email, notes, created_at, payment_term, "
                                       "closing_day, billing_method, postal_code, department, contact_person, fax, "
                                       "honorific, withholding";

QByteArray customer_select(const char* rest) {
    return QByteArray("SELECT ") + CUSTOMER_COLUMNS + " FROM customers " + rest;
}

Customer read_customer(const sql::Statement& row) {
    Customer customer;
    customer.id = row.integer("id");
    customer.name = row.text("name");
    customer.address = row.text("address");
    customer.phone = row.text("phone");
    customer.email = row.text("email");
    customer.notes = row.text("notes");
    customer.created_at = row.text("created_at");
    customer.payment_term = row.text("payment_term");
    customer.closing_day = effective_closing_day(static_cast<int>(row.integer("closing_day")));
    customer.billing_method = billing_method_code(billing_method_from_code(row.text("billing_method")));
    customer.postal_code = row.text("postal_code");
    customer.department = row.text("department");
    customer.contact_person = row.text("contact_person");
    customer.fax = row.text("fax");
    customer.honorific = row.text("honorific");
    customer.withholding = row.integer("withholding") != 0 ? 1 : 0;
    return customer;
}

Product read_product(const sql::Statement& row) {
    Product product;
    product.id = row.integer("id");
    product.name = row.text("name");
    product.price = row.real("price");
    product.cost = row.real("cost");
    product.notes = row.text("notes");
    product.created_at = row.text("created_at");
    return product;
}

void run_by_id(const char* statement, qint64 id) {
    sql::Connection db = get_connection();
    sql::Statement remove = db.prepare(statement);
    remove.bind(1, id);
    remove.run();
}

// Writes one column of row 1, inserting the row (other columns at their defaults) when missing.
void upsert_setting(const char* column, const QVariant& value) {
    sql::Connection db = get_connection();
    const QByteArray text = QByteArray("INSERT INTO app_settings (id, ") + column + ") VALUES (1, ?) " +
                            "ON CONFLICT(id) DO UPDATE SET " + column + " = excluded." + column;
    sql::Statement upsert = db.prepare(text.constData());
    upsert.bind(1, value);
    upsert.run();
}

} // namespace

qint64 create_customer(const QString& name, const QString& address, const QString& phone,
                       const QString& email, const QString& notes, const QString& payment_term) {
    sql::Connection db = get_connection();
    sql::Statement insert =
        db.prepare("INSERT INTO customers (name, address, phone, email, notes, created_at, "
                   "payment_term) VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, name)
        .bind(2, address)
        .bind(3, phone)
        .bind(4, email)
        .bind(5, notes)
        .bind(6, now_timestamp())
        .bind(7, payment_term);
    insert.run();
    return db.last_insert_rowid();
}

void update_customer(qint64 customer_id, const QString& name, const QString& address, const QString& phone,
                     const QString& email, const QString& notes, const std::optional<QString>& payment_term) {
    sql::Connection db = get_connection();
    sql::Statement update =
        db.prepare("UPDATE customers SET name = ?, address = ?, phone = ?, email = ?, notes = ?, "
                   "payment_term = COALESCE(?, payment_term) WHERE id = ?");
    update.bind(1, name)
        .bind(2, address)
        .bind(3, phone)
        .bind(4, email)
        .bind(5, notes)
        .bind(6, payment_term)
        .bind(7, customer_id);
    update.run();
}

void save_customer_billing(qint64 customer_id, int closing_day, BillingMethod method) {
    sql::Connection db = get_connection();
    sql::Statement update = db.prepare("UPDATE customers SET closing_day = ?, billing_method = ? WHERE id = ?");
    update.bind(1, effective_closing_day(closing_day)).bind(2, billing_method_code(method)).bind(3, customer_id);
    update.run();
}

qint64 save_customer(const Customer& customer) {
    sql::Connection db = get_connection();
    const bool create = customer.id == 0;
    sql::Statement write = db.prepare(
        create ? "INSERT INTO customers (name, address, phone, email, notes, payment_term, closing_day, billing_method, "
                 "postal_code, department, contact_person, fax, honorific, withholding, created_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)"
               : "UPDATE customers SET name = ?1, address = ?2, phone = ?3, email = ?4, notes = ?5, payment_term = ?6, "
                 "closing_day = ?7, billing_method = ?8, postal_code = ?9, department = ?10, contact_person = ?11, "
                 "fax = ?12, honorific = ?13, withholding = ?14 WHERE id = ?15");
    write.bind(1, customer.name)
        .bind(2, customer.address)
        .bind(3, customer.phone)
        .bind(4, customer.email)
        .bind(5, customer.notes)
        .bind(6, customer.payment_term)
        .bind(7, effective_closing_day(customer.closing_day))
        .bind(8, billing_method_code(billing_method_from_code(customer.billing_method)))
        .bind(9, customer.postal_code)
        .bind(10, customer.department)
        .bind(11, customer.contact_person)
        .bind(12, customer.fax)
        .bind(13, HONORIFICS.contains(customer.honorific) ? customer.honorific : QString())
        .bind(14, customer.withholding != 0 ? 1 : 0);
    if (create)
        write.bind(15, now_timestamp());
    else
        write.bind(15, customer.id);
    write.run();
    return create ? db.last_insert_rowid() : customer.id;
}

void delete_customer(qint64 customer_id) {
    run_by_id("DELETE FROM customers WHERE id = ?", customer_id);
}

QList<Customer> list_customers() {
    sql::Connection db = get_connection();
    // Plain binary comparison: code-point order for UTF-8 text. The id only makes ties stable.
    sql::Statement select = db.prepare(customer_select("ORDER BY name, id").constData());
    QList<Customer> customers;
    while (select.step())
        customers.append(read_customer(select));
    return customers;
}

// The first customer the query after the column list finds with `key` bound, if any.
template <typename Key> std::optional<Customer> one_customer(const char* rest, const Key& key) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare(customer_select(rest).constData());
    select.bind(1, key);
    if (!select.step())
        return std::nullopt;
    return read_customer(select);
}

std::optional<Customer> get_customer(qint64 customer_id) {
    return one_customer("WHERE id = ?", customer_id);
}

std::optional<Customer> find_customer_by_name(const QString& name) {
    if (name.isEmpty())
        return std::nullopt;
    return one_customer("WHERE name = ? ORDER BY id LIMIT 1", name);
}

qint64 create_product(const QString& name, double price, double cost, const QString& notes) {
    sql::Connection db = get_connection();
    sql::Statement insert =
        db.prepare("INSERT INTO products (name, price, cost, notes, created_at) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, name).bind(2, price).bind(3, cost).bind(4, notes).bind(5, now_timestamp());
    insert.run();
    return db.last_insert_rowid();
}

void update_product(qint64 product_id, const QString& name, double price, double cost, const QString& notes) {
    sql::Connection db = get_connection();
    sql::Statement update =
        db.prepare("UPDATE products SET name = ?, price = ?, cost = ?, notes = ? WHERE id = ?");
    update.bind(1, name).bind(2, price).bind(3, cost).bind(4, notes).bind(5, product_id);
    update.run();
}

void delete_product(qint64 product_id) {
    run_by_id("DELETE FROM products WHERE id = ?", product_id);
}

QList<Product> list_products() {
    sql::Connection db = get_connection();
    sql::Statement select =
        db.prepare("SELECT id, name, price, cost, notes, created_at FROM products ORDER BY name, id");
    QList<Product> products;
    while (select.step())
        products.append(read_product(select));
    return products;
}

std::optional<Product> get_product(qint64 product_id) {
    sql::Connection db = get_connection();
    sql::Statement select =
        db.prepare("SELECT id, name, price, cost, notes, created_at FROM products WHERE id = ?");
    select.bind(1, product_id);
    if (!select.step())
        return std::nullopt;
    return read_product(select);
}

AppSettings get_settings() {
    sql::Connection db = get_connection();
    QByteArray columns = "id, setup_wizard_completed, item_columns";
    for (const QString& name : SETTINGS_FIELDS)
        columns += ", " + name.toLatin1();
    sql::Statement select =
        db.prepare((QByteArray("SELECT ") + columns + " FROM app_settings WHERE id = 1").constData());
    AppSettings settings;
    if (!select.step()) {
        for (const QString& name : SETTINGS_FIELDS)
            *settings.field(name) = QStringLiteral("");
        return settings;
    }
    settings.id = select.integer("id");
    settings.setup_wizard_completed = select.integer("setup_wizard_completed");
    settings.item_columns = select.text("item_columns");
    for (const QString& name : SETTINGS_FIELDS)
        *settings.field(name) = select.text(name.toLatin1().constData());
    return settings;
}

void save_settings(const AppSettings& settings) {
    // Only the fixed setting names ever reach the statement; the values are bound.
    QList<QByteArray> names;
    QList<QString> values;
    for (const QString& name : SETTINGS_FIELDS) {
        const std::optional<QString>* value = settings.field(name);
        if (value && *value) {
            names << name.toLatin1();
            values << **value;
        }
    }
    QByteArray text = "INSERT INTO app_settings (id";
    for (const QByteArray& name : names)
        text += ", " + name;
    text += ") VALUES (1";
    for (qsizetype i = 0; i < names.size(); ++i)
        text += ", ?";
    text += ") ON CONFLICT(id) DO ";
    if (names.isEmpty()) {
        text += "NOTHING";
    } else {
        text += "UPDATE SET ";
        for (qsizetype i = 0; i < names.size(); ++i)
            text += (i ? ", " : "") + names[i] + " = excluded." + names[i];
    }
    sql::Connection db = get_connection();
    sql::Statement upsert = db.prepare(text.constData());
    for (qsizetype i = 0; i < values.size(); ++i)
        upsert.bind(int(i + 1), values[i]);
    upsert.run();
}

bool is_setup_wizard_completed() {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare("SELECT setup_wizard_completed FROM app_settings WHERE id = 1");
    return select.step() && select.integer("setup_wizard_completed") != 0;
}

int get_fiscal_year_start_month() {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare("SELECT fiscal_year_start_month FROM app_settings WHERE id = 1");
    const qint64 month = select.step() ? select.integer("fiscal_year_start_month") : 1;
    return month >= 1 && month <= 12 ? int(month) : 1;
}

void save_fiscal_year_start_month(int month) {
    upsert_setting("fiscal_year_start_month", QVariant(qint64(month >= 1 && month <= 12 ? month : 1)));
}

QStringList parse_deposit_accounts(const QString& text) {
    QStringList accounts;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (!name.isEmpty() && !accounts.contains(name))
            accounts << name;
    }
    if (accounts.isEmpty())
        accounts << DEFAULT_DEPOSIT_ACCOUNT;
    return accounts;
}

QStringList get_deposit_accounts() {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare("SELECT deposit_accounts FROM app_settings WHERE id = 1");
    return parse_deposit_accounts(select.step() ? select.text("deposit_accounts") : QString());
}

void save_deposit_accounts(const QStringList& accounts) {
    upsert_setting("deposit_accounts", QVariant(parse_deposit_accounts(accounts.join(QLatin1Char('\n'))).join(QLatin1Char('\n'))));
}

QString get_withholding_account() {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare("SELECT withholding_account FROM app_settings WHERE id = 1");
    const QString account = select.step() ? select.text("withholding_account").trimmed() : QString();
    return account.isEmpty() ? DEFAULT_WITHHOLDING_ACCOUNT : account;
}

void save_withholding_account(const QString& account) {
    const QString name = account.trimmed();
    upsert_setting("withholding_account", QVariant(name.isEmpty() ? DEFAULT_WITHHOLDING_ACCOUNT : name));
}

QString get_csv_export_choice() {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare("SELECT csv_export_choice FROM app_settings WHERE id = 1");
    return select.step() ? select.text("csv_export_choice") : QString();
}

void save_csv_export_choice_text(const QString& text) {
    upsert_setting("csv_export_choice", QVariant(text));
}

void mark_setup_wizard_completed() {
    upsert_setting("setup_wizard_completed", QVariant(qint64(1)));
}

void save_item_columns(const QList<ItemColumn>& columns) {
    QJsonArray array;
    for (const ItemColumn& column : columns)
        array.append(
            QJsonObject{{QStringLiteral("key"), column.key}, {QStringLiteral("label"), column.label}});
    // Qt writes non-ASCII characters as UTF-8, not as \u escapes.
    const QString json = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    upsert_setting("item_columns", QVariant(json));
}

ShortcutMap list_shortcuts() {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare("SELECT slot, label, url FROM shortcuts ORDER BY slot");
    ShortcutMap shortcuts;
    while (select.step())
        shortcuts.insert(int(select.integer("slot")), Shortcut{select.text("label"), select.text("url")});
    return shortcuts;
}

void save_shortcut(int slot, const QString& label, const QString& url) {
    sql::Connection db = get_connection();
    sql::Statement upsert =
        db.prepare("INSERT INTO shortcuts (slot, label, url) VALUES (?, ?, ?) "
                   "ON CONFLICT(slot) DO UPDATE SET label = excluded.label, url = excluded.url");
    upsert.bind(1, slot).bind(2, label).bind(3, url);
    upsert.run();
}

void delete_shortcut(int slot) {
    run_by_id("DELETE FROM shortcuts WHERE slot = ?", slot);
}

} // namespace qd
