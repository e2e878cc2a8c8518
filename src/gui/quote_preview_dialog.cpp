#include "gui/quote_preview_dialog.h"

#include "db/master_store.h"
#include "db/quote_store.h"
#include "documents/email.h"
#include "documents/preview_page.h"
#include "documents/quote_render.h"
#include "editing/panel_rules.h"
#include "editing/preview_rules.h"
#include "figures.h"
#include "text.h"
#include "gui/editor_frame.h"
#include "gui/file_dialogs.h"
#include "gui/input_widgets.h"
#include "gui/message_boxes.h"
#include "gui/registration_warning.h"
#include "gui/paper_commands.h"
#include "gui/document_pdf.h"
#include "gui/pdf_mail.h"
#include "gui/quote_panel.h"
#include "platform/local_settings.h"

#include <QDataStream>
#include <QDir>
#include <QFrame>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextEdit>
#include <QTextDocument>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace qd {

Q_LOGGING_CATEGORY(lcPreview, "quotedesk.gui.quote_preview", QtWarningMsg)

namespace {

const QString ADD_TEXT = u"この項目を追加"_s;
const QString UPDATE_TEXT = u"この項目を更新"_s;
const QString NO_PRODUCT_TEXT = u"商品マスタから選択..."_s;
const QString SIZE_KEY = u"preview/size"_s;
const QString SPLITTER_KEY = u"preview/splitter"_s;
constexpr QSize MINIMUM_SIZE(640, 520);
// From this many items the page is made on a worker: a shorter one takes a few milliseconds,
// where a busy state would only flicker.
constexpr int PREVIEW_WORKER_ITEMS = 60;

// The section's top rule: a separator with a fixed colour, so that no container carries a sheet.
QWidget* make_section(QVBoxLayout*& layout) {
    auto* section = new QWidget;
    auto* outer = new QVBoxLayout(section);
    outer->setContentsMargins(0, 8, 0, 0);
    outer->setSpacing(6);
    auto* rule = new QFrame;
    rule->setFixedHeight(1);
    rule->setStyleSheet(u"background-color: #d5d8dd; border: none;"_s);
    outer->addWidget(rule);
    layout = outer;
    return section;
}

QString shown_path(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

QuotePreviewDialog::QuotePreviewDialog(const QString& customer_name, const QString& project_name,
                                       const QList<QuoteItem>& items, QuotePanel* parent,
                                       const QString& notes, std::optional<qint64> quote_id,
                                       const QString& date, const QString& document_type,
                                       const QString& honorific)
    : QDialog(parent), panel_(parent), customer_name_(customer_name), project_name_(project_name),
      notes_(notes), honorific_(honorific), items_(items), quote_id_(quote_id), date_(date),
      document_type_(document_type) {
    const bool invoice = document_type_ == DOC_TYPE_INVOICE;
    setWindowTitle(invoice ? u"請求書プレビュー"_s : u"見積書プレビュー"_s);
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize(1280, 880);
    setSizeGripEnabled(true);
    setMinimumSize(MINIMUM_SIZE);
    // The size the user last gave it, as long as it still fits the screen.
    QSize size(860, std::max(400, std::min(800, available.height() - 80)));
    if (QDataStream in(local_setting(SIZE_KEY)); !in.atEnd()) {
        QSize kept;
        in >> kept;
        if (in.status() == QDataStream::Ok && kept.isValid())
            size = kept.boundedTo(available).expandedTo(MINIMUM_SIZE);
    }
    resize(size);

    const ScrolledFrame frame = make_scrolled_frame(this, 8);
    scroll_area_ = frame.scroll_area;

    view_ = new QTextEdit;
    view_->setObjectName(u"quotePreviewView"_s);
    view_->setReadOnly(true);
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setTabChangesFocus(true);
    view_->setMinimumHeight(200);
    view_->setAccessibleName(windowTitle());
    busy_label_ = new QLabel(view_);
    busy_label_->setObjectName(u"previewBusy"_s);
    busy_label_->setTextFormat(Qt::PlainText);
    busy_label_->setAutoFillBackground(true);
    busy_label_->setMargin(8);
    busy_label_->setFrameShape(QFrame::StyledPanel);
    busy_label_->move(12, 12);
    busy_label_->hide();
    // The document above, the forms scrolling below it; the document keeps the larger share as
    // the dialog changes size, and the user can move the line between them.
    auto* document = new QWidget;
    auto* document_layout = new QVBoxLayout(document);
    document_layout->setContentsMargins(12, 12, 12, 0);
    document_layout->addWidget(view_);
    splitter_ = new QSplitter(Qt::Vertical);
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(document);
    splitter_->addWidget(scroll_area_);
    // Two thirds for the document: at 1280x800 it keeps more than half the dialog's height.
    splitter_->setStretchFactor(0, 2);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({660, 330});
    scroll_area_->setMinimumHeight(160);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, splitter_, 1);
    splitter_->restoreState(local_setting(SPLITTER_KEY));
    // The add-item form first: on a 768 px screen its button shows below the document without
    // scrolling, and the order list, needed less often, follows it.
    frame.column->addWidget(_build_extra_item_form());
    frame.column->addWidget(_build_reorder_section());
    frame.column->addStretch(1);

    // Room on the right for the size grip in the corner.
    frame.footer->setContentsMargins(12, 8, 28, 12);
    auto* basis_caption = new QLabel(u"価格の表示"_s);
    basis_combo_ = new NoScrollComboBox;
    for (const bool with_tax : {false, true})
        basis_combo_->addItem(prices_basis_label(with_tax), with_tax);
    basis_combo_->setAccessibleName(u"価格の表示（税込・税抜）"_s);
    basis_caption->setBuddy(basis_combo_);
    basis_combo_->setCurrentIndex(_terms().prices_include_tax.value_or(false) ? 1 : 0);
    connect(basis_combo_, &QComboBox::activated, this,
            [this](int index) { _on_basis_chosen(basis_combo_->itemData(index).toBool()); });
    frame.footer->addWidget(basis_caption);
    frame.footer->addWidget(basis_combo_);
    frame.footer->addStretch();
    save_button_ = new QPushButton(invoice ? u"請求書を保存"_s : u"見積を保存"_s);
    pdf_button_ = new QPushButton(u"PDF ▾"_s);
    pdf_button_->setObjectName(u"primaryBtn"_s);
    // The caption already carries the arrow.
    pdf_button_->setStyleSheet(u"QPushButton::menu-indicator { image: none; width: 0px; }"_s);
    frame.footer->addWidget(save_button_);
    frame.footer->addWidget(pdf_button_);
    _build_pdf_menu();

    connect(save_button_, &QPushButton::clicked, this, &QuotePreviewDialog::_on_save);

    const QList<QWidget*> order = {view_,          product_combo_, name_edit_,     quantity_box_, unit_edit_,
                                   amount_box_,    cost_box_,      tax_box_,       rate_combo_,   add_button_,
                                   cancel_button_, master_button_, order_list_,    up_button_,    down_button_,
                                   basis_combo_,   save_button_,   pdf_button_};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Never narrower than the forms, which grow with the font scale: they would need a sideways scroll.
    const int forms = scroll_area_->widget()->minimumSizeHint().width() +
                      scroll_area_->verticalScrollBar()->sizeHint().width();
    setMinimumWidth(std::max(MINIMUM_SIZE.width(), forms));
    resize(std::max(width(), minimumWidth()), height());

    _reload_products();
    _rebuild_order_list(std::nullopt);
    _render();
}

void QuotePreviewDialog::done(int result) {
    QByteArray kept;
    QDataStream out(&kept, QIODevice::WriteOnly);
    out << size();
    set_local_setting(SIZE_KEY, kept);
    set_local_setting(SPLITTER_KEY, splitter_->saveState());
    QDialog::done(result);
}

QWidget* QuotePreviewDialog::_build_reorder_section() {
    QVBoxLayout* layout = nullptr;
    QWidget* section = make_section(layout);
    auto* title = new QLabel(u"明細の並べ替え"_s);
    layout->addWidget(title);
    layout->addWidget(make_small_label(
        u"ダブルクリック、または右クリックのメニューから金額変更・削除ができます"_s, u"#8898bb"_s));
    auto* row = new QHBoxLayout;
    order_list_ = new QListWidget;
    order_list_->setFixedHeight(110);
    order_list_->setAccessibleName(u"明細の並べ替え"_s);
    order_list_->setContextMenuPolicy(Qt::CustomContextMenu);
    title->setBuddy(order_list_);
    row->addWidget(order_list_, 1);
    auto* buttons = new QVBoxLayout;
    up_button_ = new QPushButton(u"↑ 上へ"_s);
    down_button_ = new QPushButton(u"↓ 下へ"_s);
    up_button_->setAccessibleName(u"上へ"_s);
    down_button_->setAccessibleName(u"下へ"_s);
    buttons->addWidget(up_button_);
    buttons->addWidget(down_button_);
    buttons->addStretch();
    row->addLayout(buttons);
    layout->addLayout(row);

    connect(up_button_, &QPushButton::clicked, this, [this] { _move(-1); });
    connect(down_button_, &QPushButton::clicked, this, [this] { _move(1); });
    connect(order_list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { _load_row(order_list_->row(item)); });
    connect(order_list_, &QWidget::customContextMenuRequested, this, &QuotePreviewDialog::_show_row_menu);
    return section;
}

QWidget* QuotePreviewDialog::_build_extra_item_form() {
    QVBoxLayout* layout = nullptr;
    QWidget* section = make_section(layout);
    auto* title =
        new QLabel(u"作業費・出張費などを追加（原価は任意。外注費や実費精算がなければ0円のままでOK）"_s);
    title->setWordWrap(true);
    layout->addWidget(title);

    product_combo_ = new NoScrollComboBox;
    product_combo_->setAccessibleName(NO_PRODUCT_TEXT);
    layout->addWidget(product_combo_);

    auto* row = new QHBoxLayout;
    name_edit_ = new QLineEdit;
    name_edit_->setPlaceholderText(u"名称（例: 出張費）"_s);
    name_edit_->setAccessibleName(u"名称"_s);
    quantity_box_ = new NoScrollDoubleSpinBox;
    quantity_box_->setDecimals(2);
    quantity_box_->setRange(0.01, 100'000);
    quantity_box_->setValue(1);
    quantity_box_->setAccessibleName(u"数量"_s);
    unit_edit_ = new QLineEdit(u"式"_s);
    unit_edit_->setPlaceholderText(u"単位"_s);
    unit_edit_->setAccessibleName(u"単位"_s);
    unit_edit_->setFixedWidth(50);
    amount_box_ = new YenSpinBox;
    amount_box_->setRange(-EXTRA_AMOUNT_LIMIT, EXTRA_AMOUNT_LIMIT);
    amount_box_->setDecimals(0);
    amount_box_->setPrefix(u"金額(税抜) "_s);
    amount_box_->setAccessibleName(u"金額(税抜)"_s);
    cost_box_ = new YenSpinBox;
    cost_box_->setRange(0, EXTRA_COST_LIMIT);
    cost_box_->setDecimals(0);
    cost_box_->setPrefix(u"原価 "_s);
    cost_box_->setToolTip(u"外注費や実費精算など、原価がある場合のみ入力（任意・デフォルト0円）"_s);
    cost_box_->setAccessibleName(u"原価"_s);
    row->addWidget(name_edit_, 2);
    row->addWidget(quantity_box_);
    row->addWidget(unit_edit_);
    row->addWidget(amount_box_, 1);
    row->addWidget(cost_box_, 1);
    layout->addLayout(row);

    auto* tax_row = new QHBoxLayout;
    auto* tax_caption = new QLabel(u"値引きなどで税込みの合計を丸めたい場合はこちら →"_s);
    tax_caption->setWordWrap(true);
    tax_box_ = new YenSpinBox;
    tax_box_->setRange(-EXTRA_TAX_INCLUDED_LIMIT, EXTRA_TAX_INCLUDED_LIMIT);
    tax_box_->setDecimals(0);
    tax_box_->setPrefix(u"税込み金額 "_s);
    tax_box_->setToolTip(
        u"ここに税込みの金額を入力すると、上の「金額(税抜)」欄に税抜き価格を自動計算して入れます"
        u"（このスピンボックス自体の値は明細として保存されません）。"_s);
    tax_box_->setAccessibleName(u"税込み金額"_s);
    tax_caption->setBuddy(tax_box_);
    rate_combo_ = new NoScrollComboBox;
    for (const TaxRateChoice& choice : TAX_RATE_CHOICES)
        rate_combo_->addItem(choice.label.toString(), choice.rate);
    rate_combo_->setAccessibleName(u"税率"_s);
    tax_row->addWidget(tax_caption, 1);
    tax_row->addWidget(tax_box_);
    tax_row->addWidget(rate_combo_);
    layout->addLayout(tax_row);

    edit_status_label_ = make_small_label(QString(), u"#d99a3d"_s);
    edit_status_label_->hide();
    layout->addWidget(edit_status_label_);

    auto* buttons = new QHBoxLayout;
    add_button_ = new QPushButton(ADD_TEXT);
    cancel_button_ = new QPushButton(u"キャンセル"_s);
    cancel_button_->hide();
    master_button_ = new QPushButton(u"商品マスタに保存"_s);
    buttons->addWidget(add_button_);
    buttons->addWidget(cancel_button_);
    buttons->addWidget(master_button_);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(tax_box_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        amount_box_->setValue(net_from_tax_included(value, rate_combo_->currentData().toInt()));
    });
    connect(rate_combo_, &QComboBox::currentIndexChanged, this, [this] {
        if (tax_box_->value() != 0)
            amount_box_->setValue(net_from_tax_included(tax_box_->value(), rate_combo_->currentData().toInt()));
    });
    // On the user's choice only, so that choosing the same product again reloads its values.
    connect(product_combo_, &QComboBox::activated, this, &QuotePreviewDialog::_on_product_chosen);
    connect(add_button_, &QPushButton::clicked, this, &QuotePreviewDialog::_on_add_or_update);
    connect(cancel_button_, &QPushButton::clicked, this, [this] {
        _end_edit();
        _clear_form();
    });
    connect(master_button_, &QPushButton::clicked, this, &QuotePreviewDialog::_on_save_to_master);
    return section;
}

void QuotePreviewDialog::_build_pdf_menu() {
    pdf_menu_ = new QMenu(pdf_button_);
    pdf_menu_->setToolTipsVisible(true);
    QAction* save_as = pdf_menu_->addAction(u"名前を付けて保存..."_s);
    QAction* open = pdf_menu_->addAction(u"アプリ内で開く"_s);
    QAction* fax = pdf_menu_->addAction(u"FAX送付状を付けてアプリ内で開く"_s);
    fax->setToolTip(u"宛先・発信元・件名・枚数を記したFAX送付状を先頭に付けたPDFを開きます。\n"
                    u"FAXプリンタドライバへ印刷する際にお使いください。"_s);
    QAction* email = pdf_menu_->addAction(u"メールで送る"_s);
    email->setToolTip(
        u"PDFを添付した新規メールを既定のメールソフトで開きます（基本設定の「メール送信の定型文」で件名・本文を"
        u"編集できます）。\n"
        u"添付できない環境では、開いたメールに保存したPDFを手動で添付してください。"_s);
    connect(save_as, &QAction::triggered, this, &QuotePreviewDialog::_on_pdf_save_as);
    connect(open, &QAction::triggered, this, [this] { _on_pdf_open(false); });
    connect(fax, &QAction::triggered, this, [this] { _on_pdf_open(true); });
    connect(email, &QAction::triggered, this, &QuotePreviewDialog::_on_pdf_email);
    // An invoice's other papers, made from the stored invoice (saved first, like its own PDF).
    if (document_type_ == DOC_TYPE_INVOICE) {
        pdf_menu_->addSeparator();
        for (const DocumentKind kind : {DocumentKind::DeliveryNote, DocumentKind::Receipt}) {
            QAction* paper = pdf_menu_->addAction(document_title(kind) + u" PDF..."_s);
            connect(paper, &QAction::triggered, this, [this, kind] { _on_invoice_paper(kind); });
        }
    }
    pdf_button_->setMenu(pdf_menu_);
}

DocumentTerms QuotePreviewDialog::_terms() const {
    DocumentTerms terms;
    terms.rounding = tax_rounding(get_settings());
    if (const auto* panel = qobject_cast<const QuotePanel*>(parent())) {
        terms.withholding = panel->withholding();
        terms.prices_include_tax = panel->prices_include_tax();
    }
    return terms;
}

void QuotePreviewDialog::_render() {
    PreviewSnapshot snapshot{customer_name_, project_name_, items_,    date_,    quote_id_,
                             document_type_, notes_,        honorific_, _terms(), view_->font()};
    // A page still being made for an earlier state is dropped when it comes.
    const int generation = ++render_generation_;
    if (items_.size() < PREVIEW_WORKER_ITEMS) {
        _show_page(make_preview_page(snapshot, thread()));
        return;
    }
    _set_building(true, u"プレビューを作成しています…"_s);
    // Owned by the dialog: closed meanwhile, it goes and the page made goes with the future.
    auto* watcher = new QFutureWatcher<PreviewPage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != render_generation_)
            return;
        try {
            PreviewPage page = watcher->result();
            _set_building(false);
            _show_page(std::move(page));
        } catch (const std::exception& error) {
            qCWarning(lcPreview).noquote() << QString::fromUtf8(error.what());
            _set_building(false, u"プレビューを作成できませんでした。\n"_s + QString::fromUtf8(error.what()));
        }
    });
    watcher->setFuture(QtConcurrent::run(page_pool(), [snapshot = std::move(snapshot), home = thread()] {
        return make_preview_page(snapshot, home);
    }));
}

QThreadPool* QuotePreviewDialog::page_pool() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool(QCoreApplication::instance());
        made->setMaxThreadCount(2);
        return made;
    }();
    return pool;
}

void QuotePreviewDialog::_show_page(PreviewPage page) {
    building_ = false;
    busy_label_->hide();
    view_->unsetCursor();
    rendered_html_ = std::move(page.html);
    // Keep the reader's place in the document across re-renders.
    const int scrolled = view_->verticalScrollBar()->value();
    view_->setDocument(page.document.get());
    // The page shown before goes once the view has let go of it.
    shown_page_ = std::move(page.document);
    view_->verticalScrollBar()->setValue(scrolled);
    Q_EMIT page_shown();
}

void QuotePreviewDialog::_set_building(bool building, const QString& text) {
    building_ = building;
    busy_label_->setText(text);
    // On one line when it fits the view; a long reason wraps within it.
    busy_label_->setWordWrap(false);
    busy_label_->setMinimumWidth(0);
    busy_label_->setMaximumWidth(QWIDGETSIZE_MAX);
    busy_label_->adjustSize();
    const int room = std::max(240, view_->width() - 24);
    if (busy_label_->width() > room) {
        busy_label_->setWordWrap(true);
        busy_label_->setFixedWidth(room);
        busy_label_->adjustSize();
    }
    busy_label_->setVisible(!text.isEmpty());
    busy_label_->raise();
    if (building)
        view_->setCursor(Qt::BusyCursor);
    else
        view_->unsetCursor();
}

void QuotePreviewDialog::_rebuild_order_list(std::optional<int> select_row) {
    const int selected = select_row.value_or(order_list_->currentRow());
    const QSignalBlocker blocker(order_list_);
    order_list_->clear();
    for (const QuoteItem& item : items_)
        order_list_->addItem(order_row_text(item));
    if (selected >= 0 && selected < order_list_->count())
        order_list_->setCurrentRow(selected);
}

void QuotePreviewDialog::_after_items_changed(std::optional<int> select_row) {
    // A change after a save is a new document to the panel; it shows no number until saved.
    if (stored_) {
        stored_ = false;
        quote_id_.reset();
        save_button_->setEnabled(true);
    }
    _rebuild_order_list(select_row);
    _render();
    Q_EMIT items_changed(items_);
}

void QuotePreviewDialog::_move(int offset) {
    const int row = order_list_->currentRow();
    if (row < 0 || !order_list_->item(row)->isSelected())
        return;
    const int target = row + offset;
    if (target < 0 || target >= items_.size())
        return;
    items_.swapItemsAt(row, target);
    editing_index_ = editing_index_after_swap(editing_index_, row, target);
    _after_items_changed(target);
}

void QuotePreviewDialog::_show_row_menu(const QPoint& pos) {
    QListWidgetItem* item = order_list_->itemAt(pos);
    if (!item)
        return;
    const int row = order_list_->row(item);
    QMenu menu(this);
    QAction* change = menu.addAction(u"金額変更"_s);
    QAction* remove = menu.addAction(u"削除"_s);
    QAction* chosen = menu.exec(order_list_->viewport()->mapToGlobal(pos));
    if (chosen == change)
        _load_row(row);
    else if (chosen == remove)
        _delete_row(row);
}

void QuotePreviewDialog::_load_row(int row) {
    if (row < 0 || row >= items_.size())
        return;
    const QuoteItem& item = items_[row];
    name_edit_->setText(item.product_name);
    quantity_box_->setValue(item.quantity > 0 ? std::min(item.quantity, 100'000.0) : 1);
    unit_edit_->setText(item.unit.isEmpty() ? u"式"_s : item.unit);
    rate_combo_->setCurrentIndex(tax_rate_index(item.tax_rate));
    // A tax-included line is shown with its amount with tax, from which the net amount follows;
    // otherwise the box is reset first, as its rule would overwrite the loaded amount.
    tax_box_->setValue(item.tax_included ? item.sale_price : 0);
    if (!item.tax_included)
        amount_box_->setValue(item.sale_price);
    cost_box_->setValue(item.unit_price);
    product_combo_->setCurrentIndex(0);

    editing_index_ = row;
    add_button_->setText(UPDATE_TEXT);
    cancel_button_->show();
    edit_status_label_->setText(
        u"\""_s + item.product_name +
        u"\" を編集中です。金額・数量などを変更して「この項目を更新」を押してください。"_s);
    edit_status_label_->show();
}

void QuotePreviewDialog::_delete_row(int row) {
    if (row < 0 || row >= items_.size())
        return;
    QMessageBox question(QMessageBox::Question, u"削除確認"_s,
                         u"\""_s + items_[row].product_name + u"\" をこの明細から削除しますか？"_s,
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setStyleSheet(message_box_style_sheet());
    if (question.exec() != QMessageBox::Yes)
        return;
    items_.removeAt(row);
    const EditingAfterDelete after = editing_index_after_delete(editing_index_, row);
    if (after.edit_ended) {
        _end_edit();
        _clear_form();
    } else {
        editing_index_ = after.index;
    }
    _after_items_changed(std::nullopt);
}

void QuotePreviewDialog::_end_edit() {
    editing_index_.reset();
    add_button_->setText(ADD_TEXT);
    cancel_button_->hide();
    edit_status_label_->hide();
    edit_status_label_->clear();
}

void QuotePreviewDialog::_clear_form() {
    name_edit_->clear();
    quantity_box_->setValue(1);
    unit_edit_->setText(u"式"_s);
    amount_box_->setValue(0);
    cost_box_->setValue(0);
    tax_box_->setValue(0);
    rate_combo_->setCurrentIndex(0);
    product_combo_->setCurrentIndex(0);
}

void QuotePreviewDialog::_reload_products() {
    const QSignalBlocker blocker(product_combo_);
    product_combo_->clear();
    product_combo_->addItem(NO_PRODUCT_TEXT);
    for (const Product& product : list_products())
        product_combo_->addItem(product_choice_text(product), product.id);
    product_combo_->setCurrentIndex(0);
}

void QuotePreviewDialog::_on_product_chosen(int index) {
    if (index <= 0)
        return;
    const std::optional<Product> product = get_product(product_combo_->itemData(index).toLongLong());
    if (!product)
        return;
    name_edit_->setText(product->name);
    amount_box_->setValue(product->price);
    cost_box_->setValue(product->cost);
}

void QuotePreviewDialog::_on_add_or_update() {
    const QString name = name_edit_->text().trimmed();
    if (name.isEmpty()) {
        show_warning(this, u"入力エラー"_s, u"名称を入力してください。"_s);
        return;
    }
    const ExtraItemFields fields{name,
                                 quantity_box_->value(),
                                 unit_edit_->text(),
                                 amount_box_->value(),
                                 cost_box_->value(),
                                 tax_box_->value(),
                                 rate_combo_->currentData().toInt()};
    QuoteItem item;
    if (editing_index_ && *editing_index_ < items_.size()) {
        item = updated_extra_item(items_[*editing_index_], fields);
        items_[*editing_index_] = item;
        _end_edit();
    } else {
        item = new_extra_item(fields, _terms().prices_include_tax.value_or(false));
        items_.append(item);
    }
    _after_items_changed(std::nullopt);
    _clear_form();
    if (const QString notice = conversion_notice(extra_item_conversions(item, fields)); !notice.isEmpty())
        show_info(this, u"価格を換算しました"_s, notice);
}

void QuotePreviewDialog::_on_basis_chosen(bool prices_include_tax) {
    // The preview's lines are the document (after a save the panel is already cleared): they are
    // converted once here and go to the panel with its form, as after any change.
    if (!panel_)
        return;
    const ConvertedLines converted = convert_lines(items_, prices_include_tax);
    panel_->set_prices_include_tax(prices_include_tax);
    items_ = converted.items;
    if (editing_index_) {
        _end_edit();
        _clear_form();
    }
    _after_items_changed(std::nullopt);
    if (const QString notice = conversion_notice(converted.inexact); !notice.isEmpty())
        show_info(this, u"価格を換算しました"_s, notice);
}

void QuotePreviewDialog::_on_save_to_master() {
    const QString name = name_edit_->text().trimmed();
    if (name.isEmpty()) {
        show_warning(this, u"入力エラー"_s, u"名称を入力してください。"_s);
        return;
    }
    create_product(name, amount_box_->value(), cost_box_->value(), QString());
    _reload_products();
    show_info(this, u"保存完了"_s, u"商品マスタに保存しました。"_s);
}

void QuotePreviewDialog::_on_save() {
    if (items_.isEmpty()) {
        show_warning(this, u"保存エラー"_s, u"見積明細が1件もありません。"_s);
        return;
    }
    _save_and_synchronise();
}

void QuotePreviewDialog::_save_and_synchronise() {
    Q_EMIT items_changed(items_);
    // Handled synchronously: the panel's last-saved fields are set when this returns.
    Q_EMIT save_requested();
    if (!panel_ || !panel_->last_saved_quote_id) {
        // Nothing was stored; the button stays so that the user can try again.
        qCWarning(lcPreview) << "保存要求の後に保存済みの番号がありません";
        return;
    }
    quote_id_ = *panel_->last_saved_quote_id;
    const std::optional<QString>& saved_date =
        document_type_ == DOC_TYPE_INVOICE ? panel_->last_saved_issued_at : panel_->last_saved_created_at;
    if (saved_date && !saved_date->isEmpty())
        date_ = *saved_date;
    panel_->last_saved_quote_id.reset();
    stored_ = true;
    save_button_->setEnabled(false);
    _render();
}

bool QuotePreviewDialog::_ensure_stored() {
    if (quote_id_ && stored_)
        return true;
    if (items_.isEmpty()) {
        show_warning(this, u"保存エラー"_s, u"見積明細が1件もありません。"_s);
        return false;
    }
    _save_and_synchronise();
    return quote_id_ && stored_;
}

PdfPathChooser QuotePreviewDialog::_path_chooser(bool prompt_for_path) {
    if (!prompt_for_path)
        return &temp_pdf_path;
    if (choose_path_)
        return choose_path_;
    return [this](const QString& file_name) -> std::optional<QString> {
        const QString chosen =
            ask_save_file(this, DialogKind::Pdf, u"PDFとして保存"_s, file_name, PDF_FILE_FILTER);
        if (chosen.isEmpty())
            return std::nullopt;
        return with_pdf_suffix(chosen);
    };
}

std::optional<QString> QuotePreviewDialog::_deliver_pdf(PdfPurpose purpose) {
    // The PDF is what the customer receives, so it must be what the store holds.
    if (!_ensure_stored())
        return std::nullopt;
    const std::optional<QString> path =
        deliver_document_pdf(this, *quote_id_, purpose, _path_chooser(asks_for_path(purpose)));
    if (path && issue_action_of(purpose))
        Q_EMIT document_issued(*quote_id_);
    return path;
}

void QuotePreviewDialog::_on_pdf_save_as() {
    _deliver_pdf(PdfPurpose::Save);
}

void QuotePreviewDialog::_on_pdf_open(bool include_fax_cover) {
    if (const std::optional<QString> path = _deliver_pdf(include_fax_cover ? PdfPurpose::Fax : PdfPurpose::View)) {
        Q_EMIT open_pdf_in_app_requested(*path);
        // A draft looked at is issued if its tab prints it, as from the list.
        const std::optional<Quote> stored = get_quote(*quote_id_);
        if (!include_fax_cover && stored && !stored->is_locked())
            Q_EMIT draft_pdf_opened(*path, *quote_id_);
        // The modal preview would otherwise stay in front of the tab that now shows the PDF.
        accept();
    }
}

void QuotePreviewDialog::_on_invoice_paper(DocumentKind kind) {
    if (!_ensure_stored())
        return;
    make_invoice_paper_pdf(
        this, *quote_id_, kind, [this](bool prompt_for_path) { return _path_chooser(prompt_for_path); },
        [this](const QString& path) {
            Q_EMIT open_pdf_in_app_requested(path);
            accept();
        });
}

void QuotePreviewDialog::_on_pdf_email() {
    _deliver_pdf(PdfPurpose::Mail);
}

} // namespace qd
