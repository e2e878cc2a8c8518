#pragma once
// The quote panel's unsaved document, kept in a file of the data folder so that a crash or a
// power cut loses none of it; the next start offers it back.
#include "records.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace qd {

struct PanelDraft {
    // The stored document being edited, and the documents a merge would replace.
    std::optional<qint64> quote_id;
    // The content revision it was loaded at; a draft written before revisions were kept has none.
    std::optional<int> revision;
    std::optional<QList<qint64>> merge_ids;
    QString document_type = DOC_TYPE_QUOTE;
    QString customer_name;
    QString project_name;
    QString notes;
    QString date; // "2024-04-01T00:00:00"
    QString honorific = HONORIFIC_COMPANY;
    bool withholding = false; // 源泉徴収 ticked; a draft written before it was kept has none
    // 税込 or 税抜; a draft written before the choice existed reads 税込 when every item is.
    bool prices_include_tax = false;
    // The items' document fields; ids and fetch stamps of loaded rows are not kept, a save renews them.
    QList<QuoteItem> items;
};

// DATA_DIR + "unsaved_quote.json".
QString DRAFT_PATH();

QByteArray draft_json(const PanelDraft& draft);
// "未保存の見積_20250110_153000.json": unsaved work set aside before a restore, in the backup folder.
QString set_aside_draft_file_name(const QDateTime& time);
// Nothing for a text that is not a draft.
std::optional<PanelDraft> parse_draft(const QByteArray& json);

// What the user sees of the document, without its ids: equal keys mean the panel still holds
// what was loaded or saved.
QByteArray draft_content_key(const PanelDraft& draft);

// Replaces the file in one step (a new file renamed over the old), so a crash leaves either the
// previous draft or the new one. Throws FileError.
void write_draft_file(const QString& path, const PanelDraft& draft);
// Nothing when there is no file; an unreadable one is logged and also gives nothing.
std::optional<PanelDraft> read_draft_file(const QString& path);
void remove_draft_file(const QString& path);

} // namespace qd
