#include "pages/page_commands.h"

#include "pages/page_bridge.h"

namespace qd {

QString page_kind_name(PageKind kind) {
    switch (kind) {
    case PageKind::None:
        return QStringLiteral("none");
    case PageKind::Start:
        return QStringLiteral("start");
    case PageKind::QuoteList:
        return QStringLiteral("quote-list");
    case PageKind::InvoiceList:
        return QStringLiteral("invoice-list");
    case PageKind::Customers:
        return QStringLiteral("customers");
    case PageKind::Products:
        return QStringLiteral("products");
    case PageKind::Settings:
        return QStringLiteral("settings");
    case PageKind::Sales:
        return QStringLiteral("sales");
    case PageKind::Inventory:
        return QStringLiteral("inventory");
    case PageKind::Records:
        return QStringLiteral("records");
    case PageKind::Ledger:
        return QStringLiteral("ledger");
    case PageKind::Ageing:
        return QStringLiteral("ageing");
    }
    return QStringLiteral("none");
}

std::optional<RecordId::Value> RecordId::parse(const QString& argument) {
    return parse_whole_number(argument);
}

std::optional<IdList::Value> IdList::parse(const QString& argument) {
    return parse_id_list(argument);
}

} // namespace qd
