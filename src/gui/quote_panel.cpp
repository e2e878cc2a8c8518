#include "gui/quote_panel.h"

#include "config.h"
#include "db/master_store.h"
#include "editing/panel_rules.h"
#include "text.h"
#include "figures.h"
#include "gui/editor_frame.h"
#include "gui/input_widgets.h"
#include "gui/message_boxes.h"
#include "gui/quote_header_dialog.h"
#include "gui/quote_preview_dialog.h"
#include "pricing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qd {

Q_LOGGING_CATEGORY(lcPanel, "quotedesk.gui.quote_panel", QtWarningMsg)

namespace {

const QString ADD_TEXT = u"この商品を見積明細に追加"_s;
const QString APPLY_TEXT = u"変更を反映"_s;

QFrame* make_card() {
    auto* card = new QFrame;
    card->setObjectName(u"card"_s);
    return card;
}

QLabel* make_title(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(u"font-size: 13px; font-weight: bold;"_s);
    return label;
}

QLabel* make_caption(const QString& text, int top_margin = 0) {
    QLabel* label = make_small_label(text, u"#5a6070"_s);
    label->setProperty("caption", true);
    if (top_margin > 0)
        label->setContentsMargins(0, top_margin, 0, 0);
    return label;
}

QPushButton* make_step_button(const QString& text, const QString& accessible_name, int width) {
    auto* button = new QPushButton(text);
    button->setObjectName(u"stepBtn"_s);
    button->setFixedSize(width, 26);
    button->setProperty("base_width", width);
    button->setAccessibleName(accessible_name);
    return button;
}

// Large font scales need more than the nominal width for "1000".
void fit_step_button(QPushButton* button) {
    const int base = button->property("base_width").toInt();
    button->setFixedWidth(std::max(base, button->fontMetrics().horizontalAdvance(button->text()) + 8));
}

} // namespace

QuotePanel::QuotePanel(QWidget* parent) : QWidget(parent) {
    setObjectName(u"QuotePanel"_s);
    setMinimumWidth(RIGHT_PANE_MIN_WIDTH);

    const ScrolledFrame frame = make_scrolled_frame(this, 10);
    scroll_area_ = frame.scroll_area;
    // The column is laid out for a narrow pane; sideways scrolling would hide the row buttons.
    scroll_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame.column->addWidget(_build_header_card());
    frame.column->addWidget(_build_product_card());
    frame.column->addWidget(_build_items_card());
    frame.column->addStretch();

    // In the footer, so that finishing is possible however short the pane is.
    finish_button_ = new QPushButton;
    finish_button_->setObjectName(u"primaryBtn"_s);
    frame.footer->addWidget(finish_button_);

    connect(finish_button_, &QPushButton::clicked, this, &QuotePanel::_on_finish);
    connect(customer_combo_, &QComboBox::editTextChanged, this, &QuotePanel::content_changed);
    connect(customer_combo_, &QComboBox::activated, this, &QuotePanel::_apply_customer_defaults);
    connect(customer_combo_->lineEdit(), &QLineEdit::editingFinished, this, &QuotePanel::_apply_customer_defaults);
    connect(honorific_combo_, &QComboBox::currentIndexChanged, this, &QuotePanel::content_changed);
    connect(withholding_check_, &QCheckBox::toggled, this, &QuotePanel::content_changed);
    connect(basis_combo_, &QComboBox::activated, this,
            [this](int index) {
                if (const QString notice = change_prices_include_tax(basis_combo_->itemData(index).toBool());
                    !notice.isEmpty())
                    show_info(this, u"価格を換算しました"_s, notice);
            });
    connect(project_edit_, &QLineEdit::textChanged, this, &QuotePanel::content_changed);
    connect(date_edit_, &QDateEdit::dateChanged, this, &QuotePanel::content_changed);
    connect(notes_edit_, &QPlainTextEdit::textChanged, this, &QuotePanel::content_changed);

    refresh_customers();
    refresh_document_labels();
    _recalculate();
    scroll_area_->viewport()->installEventFilter(this);
    _fit_narrow_rows();

    // Visual order, also where a widget was created away from its place.
    QList<QWidget*> order = {customer_combo_, honorific_combo_, withholding_check_, basis_combo_, project_edit_,  date_edit_, notes_edit_,
                             capture_button_, name_edit_,       detail_edit_,   cost_box_,  quantity_box_,
                             unit_edit_,      margin_box_,      round_unit_box_};
    for (QPushButton* preset : preset_buttons_)
        order << preset;
    order << round_mode_combo_ << tax_check_ << tax_rate_combo_ << sale_box_ << add_button_ << cancel_button_ << item_list_
          << finish_button_;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

QuotePanel::~QuotePanel() {
    // The children are deleted after the members: the name field losing its focus on the way
    // must not reach the customer list that is gone.
    disconnect(customer_combo_->lineEdit(), nullptr, this, nullptr);
    disconnect(customer_combo_, nullptr, this, nullptr);
}

QWidget* QuotePanel::_build_header_card() {
    QFrame* card = make_card();
    auto* layout = new QVBoxLayout(card);
    layout->setSpacing(6);
    layout->addWidget(make_title(u"この見積の宛先"_s));
    layout->addWidget(
        make_caption(u"下で追加する商品は、ここで指定した顧客・案件の見積として1つにまとめられます。"_s));

    customer_combo_ = new NoScrollComboBox;
    customer_combo_->setEditable(true);
    // A typed name stays free text; only the customer pages register customers.
    customer_combo_->setInsertPolicy(QComboBox::NoInsert);
    customer_combo_->lineEdit()->setPlaceholderText(u"顧客名（登録済みから選択、または自由入力）"_s);
    customer_combo_->setAccessibleName(u"宛先"_s);
    customer_combo_->setAccessibleDescription(u"顧客名（登録済みから選択、または自由入力）"_s);
    // Long customer names must not widen the narrow pane.
    customer_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    customer_combo_->setMinimumContentsLength(8);
    enable_popup_on_dblclick(customer_combo_);
    enable_fuzzy_completion(customer_combo_);
    layout->addWidget(customer_combo_);

    auto* honorific_row = new QHBoxLayout;
    QLabel* honorific_caption = make_caption(u"敬称"_s);
    honorific_caption->setWordWrap(false);
    honorific_combo_ = new NoScrollComboBox;
    honorific_combo_->addItems(HONORIFICS);
    honorific_combo_->setAccessibleName(u"敬称"_s);
    honorific_caption->setBuddy(honorific_combo_);
    honorific_row->addWidget(honorific_caption);
    honorific_row->addWidget(honorific_combo_);
    honorific_row->addStretch();
    layout->addLayout(honorific_row);
    withholding_check_ = new QCheckBox(u"源泉徴収する（個人への報酬・料金）"_s);
    withholding_check_->setAccessibleName(u"源泉徴収する"_s);
    layout->addWidget(withholding_check_);

    auto* basis_row = new QHBoxLayout;
    QLabel* basis_caption = make_caption(u"価格の表示"_s);
    basis_caption->setWordWrap(false);
    basis_combo_ = new NoScrollComboBox;
    basis_combo_->addItem(prices_basis_label(false) + u"（消費税を加算）"_s, false);
    basis_combo_->addItem(prices_basis_label(true) + u"（消費税込みの価格）"_s, true);
    basis_combo_->setAccessibleName(u"価格の表示（税込・税抜）"_s);
    basis_caption->setBuddy(basis_combo_);
    basis_row->addWidget(basis_caption);
    basis_row->addWidget(basis_combo_);
    basis_row->addStretch();
    layout->addLayout(basis_row);

    project_edit_ = new QLineEdit;
    project_edit_->setPlaceholderText(u"案件名"_s);
    project_edit_->setAccessibleName(u"案件名"_s);
    layout->addWidget(project_edit_);

    date_caption_ = make_caption(QString(), 4);
    layout->addWidget(date_caption_);
    date_edit_ = new NoScrollDateEdit;
    date_edit_->setDate(QDate::currentDate());
    use_calendar_popup(date_edit_);
    date_edit_->setDisplayFormat(u"yyyy-MM-dd"_s);
    date_caption_->setBuddy(date_edit_);
    layout->addWidget(date_edit_);

    auto* notes_caption = make_caption(u"備考（見積書・請求書に印字されます）"_s, 4);
    layout->addWidget(notes_caption);
    notes_edit_ = new QPlainTextEdit;
    notes_edit_->setPlaceholderText(u"例: 納期・支払条件など"_s);
    notes_edit_->setFixedHeight(70);
    notes_edit_->setTabChangesFocus(true);
    notes_edit_->setAccessibleName(u"備考"_s);
    notes_caption->setBuddy(notes_edit_);
    layout->addWidget(notes_edit_);
    return card;
}

QHBoxLayout* QuotePanel::_numeric_row(const QString& caption, QAbstractSpinBox* box) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* label = new QLabel(caption);
    label->setFixedWidth(80);
    label->setBuddy(box);
    box->setAccessibleName(caption);
    // The style sheet's arrows can vanish on some systems; the text buttons always show.
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    auto* minus = make_step_button(u"－"_s, caption + u"を減らす"_s, 26);
    auto* plus = make_step_button(u"＋"_s, caption + u"を増やす"_s, 26);
    // The box steps with the arrow keys; the buttons are for the mouse and stay out of the
    // tab chain.
    minus->setFocusPolicy(Qt::NoFocus);
    plus->setFocusPolicy(Qt::NoFocus);
    connect(minus, &QPushButton::clicked, box, [box] { box->stepBy(-1); });
    connect(plus, &QPushButton::clicked, box, [box] { box->stepBy(1); });
    row->addWidget(label);
    row->addWidget(box, 1);
    row->addWidget(minus);
    row->addWidget(plus);
    return row;
}

QWidget* QuotePanel::_build_product_card() {
    QFrame* card = make_card();
    product_card_ = card;
    auto* layout = new QVBoxLayout(card);
    layout->setSpacing(6);
    layout->addWidget(make_title(u"商品情報"_s));

    capture_button_ = new QPushButton(u"範囲を選択して取得"_s);
    capture_button_->setObjectName(u"primaryBtn"_s);
    connect(capture_button_, &QPushButton::clicked, this, &QuotePanel::region_capture_requested);
    layout->addWidget(capture_button_);

    name_edit_ = new QLineEdit;
    name_edit_->setPlaceholderText(u"商品名"_s);
    name_edit_->setAccessibleName(u"商品名"_s);
    layout->addWidget(name_edit_);

    detail_edit_ = new QPlainTextEdit;
    detail_edit_->setPlaceholderText(u"商品詳細（任意・スペック等）"_s);
    detail_edit_->setAccessibleName(u"商品詳細（任意・スペック等）"_s);
    detail_edit_->setFixedHeight(70);
    detail_edit_->setTabChangesFocus(true);
    layout->addWidget(detail_edit_);

    url_label_ = make_small_label(source_url_label_text({}), u"#666"_s);
    url_label_->setProperty("caption", true);
    // A long URL has no break opportunities; it may be cut at the edge rather than widen the pane.
    url_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    url_label_->setMinimumWidth(1);
    layout->addWidget(url_label_);

    cost_box_ = new YenSpinBox;
    cost_box_->setRange(0, PANEL_COST_MAX);
    cost_box_->setSingleStep(100);
    cost_box_->setValue(0);
    layout->addLayout(_numeric_row(u"原価(円)"_s, cost_box_));

    // Hours, days and metres are billed in parts: 1.5 時間.
    quantity_box_ = new NoScrollDoubleSpinBox;
    quantity_box_->setDecimals(2);
    quantity_box_->setRange(0.01, 100'000);
    quantity_box_->setSingleStep(1);
    quantity_box_->setValue(1);
    QHBoxLayout* quantity_row = _numeric_row(u"数量"_s, quantity_box_);
    unit_edit_ = new QLineEdit(u"個"_s);
    unit_edit_->setPlaceholderText(u"単位"_s);
    unit_edit_->setAccessibleName(u"単位"_s);
    unit_edit_->setFixedWidth(50);
    quantity_row->addWidget(unit_edit_);
    layout->addLayout(quantity_row);

    margin_box_ = new NoScrollDoubleSpinBox;
    margin_box_->setRange(PANEL_MARGIN_MIN, PANEL_MARGIN_MAX);
    margin_box_->setDecimals(2);
    margin_box_->setSingleStep(1);
    margin_box_->setValue(default_margin_rate(get_settings()));
    layout->addLayout(_numeric_row(u"利益率(%)"_s, margin_box_));

    round_unit_box_ = new NoScrollSpinBox;
    round_unit_box_->setRange(1, 100'000);
    round_unit_box_->setSingleStep(1);
    round_unit_box_->setValue(DEFAULT_ROUND_UNIT);
    round_row_ = _numeric_row(u"丸め単位"_s, round_unit_box_);
    presets_ = new QWidget;
    auto* presets_layout = new QHBoxLayout(presets_);
    presets_layout->setContentsMargins(0, 0, 0, 0);
    presets_layout->setSpacing(4);
    for (const int unit : {10, 100, 1000}) {
        auto* preset = make_step_button(QString::number(unit), u"丸め単位を%1にする"_s.arg(unit), 40);
        connect(preset, &QPushButton::clicked, round_unit_box_,
                [this, unit] { round_unit_box_->setValue(unit); });
        presets_layout->addWidget(preset);
        preset_buttons_.append(preset);
    }
    round_row_->addWidget(presets_);
    layout->addLayout(round_row_);
    // Where the presets go when the pane is too narrow for them beside the box.
    presets_row_ = new QHBoxLayout;
    presets_row_->setContentsMargins(84, 0, 0, 0);
    presets_row_->addStretch();
    layout->addLayout(presets_row_);

    round_mode_combo_ = new NoScrollComboBox;
    for (const RoundModeChoice& choice : ROUND_MODE_CHOICES)
        round_mode_combo_->addItem(choice.label.toString(), choice.code.toString());
    round_mode_combo_->setAccessibleName(u"丸め方"_s);
    layout->addWidget(round_mode_combo_);

    tax_check_ = new QCheckBox(u"税込みとして計算"_s);
    tax_rate_combo_ = new NoScrollComboBox;
    for (const TaxRateChoice& choice : TAX_RATE_CHOICES)
        tax_rate_combo_->addItem(choice.label.toString(), choice.rate);
    tax_rate_combo_->setAccessibleName(u"税率"_s);
    auto* tax_row = new QHBoxLayout;
    tax_row->addWidget(tax_check_);
    tax_row->addStretch();
    tax_row->addWidget(tax_rate_combo_);
    layout->addLayout(tax_row);

    sale_box_ = new YenSpinBox;
    // Negative for discount lines.
    sale_box_->setRange(-PANEL_SALE_MAX, PANEL_SALE_MAX);
    sale_box_->setSingleStep(100);
    layout->addLayout(_numeric_row(u"売価(円)"_s, sale_box_));

    subtotal_label_ = new QLabel(u"小計: -"_s);
    subtotal_label_->setStyleSheet(u"font-size: 16px; font-weight: bold; color: #1a5f2a;"_s);
    layout->addWidget(subtotal_label_);

    edit_status_label_ = make_small_label(QString(), u"#d99a3d"_s);
    edit_status_label_->hide();
    layout->addWidget(edit_status_label_);

    auto* button_row = new QHBoxLayout;
    add_button_ = new QPushButton(ADD_TEXT);
    add_button_->setObjectName(u"primaryBtn"_s);
    cancel_button_ = new QPushButton(u"キャンセル"_s);
    cancel_button_->hide();
    button_row->addWidget(add_button_, 1);
    button_row->addWidget(cancel_button_);
    layout->addLayout(button_row);

    connect(cost_box_, &QDoubleSpinBox::valueChanged, this, &QuotePanel::_recalculate);
    connect(margin_box_, &QDoubleSpinBox::valueChanged, this, &QuotePanel::_recalculate);
    connect(round_unit_box_, &QSpinBox::valueChanged, this, &QuotePanel::_recalculate);
    connect(round_mode_combo_, &QComboBox::currentIndexChanged, this, &QuotePanel::_recalculate);
    connect(quantity_box_, &QDoubleSpinBox::valueChanged, this, &QuotePanel::_update_subtotal);
    connect(sale_box_, &QDoubleSpinBox::valueChanged, this, &QuotePanel::_on_sale_price_edited);
    connect(add_button_, &QPushButton::clicked, this, &QuotePanel::_on_add);
    connect(cancel_button_, &QPushButton::clicked, this, [this] {
        _end_edit();
        _clear_form();
    });
    return card;
}

QWidget* QuotePanel::_build_items_card() {
    QFrame* card = make_card();
    auto* layout = new QVBoxLayout(card);
    layout->setSpacing(6);
    layout->addWidget(make_title(u"見積明細"_s));
    layout->addWidget(make_caption(u"ダブルクリックで内容を編集できます（利益率・数量等の変更も可能）。"_s));
    item_list_ = new QListWidget;
    item_list_->setMinimumHeight(140);
    // Long product names wrap, so that the amount at the end of a row stays in view.
    item_list_->setWordWrap(true);
    item_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    item_list_->setResizeMode(QListView::Adjust);
    item_list_->setAccessibleName(u"見積明細"_s);
    connect(item_list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { _start_edit(item_list_->row(item)); });
    layout->addWidget(item_list_);
    total_label_ = new QLabel;
    total_label_->setStyleSheet(u"font-weight: bold;"_s);
    layout->addWidget(total_label_);
    _update_total();
    return card;
}

QString QuotePanel::_round_mode_code() const {
    return round_mode_combo_->currentData().toString();
}

void QuotePanel::_recalculate() {
    const double price = calc_sale_price(cost_box_->value(), margin_box_->value(), round_unit_box_->value(),
                                         _round_mode_code());
    {
        const QSignalBlocker blocker(sale_box_);
        sale_box_->setValue(sale_box_value(price));
    }
    _update_subtotal();
}

void QuotePanel::_update_subtotal() {
    subtotal_label_->setText(u"小計: "_s + yen_text(line_amount_of(sale_box_->value(), quantity_box_->value())));
}

void QuotePanel::_on_sale_price_edited() {
    {
        const QSignalBlocker blocker(margin_box_);
        margin_box_->setValue(margin_for_sale_price(sale_box_->value(), cost_box_->value()));
    }
    {
        // A hand-set price would otherwise be rounded away by the next change of any value.
        const QSignalBlocker blocker(round_mode_combo_);
        round_mode_combo_->setCurrentIndex(*round_mode_index(u"none"));
    }
    _update_subtotal();
}

bool QuotePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_area_->viewport() && event->type() == QEvent::Resize)
        _fit_narrow_rows();
    return QWidget::eventFilter(watched, event);
}

void QuotePanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new application sheet or font changes the widths the narrow rows need; the children
    // take their new fonts first.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        QTimer::singleShot(0, this, [this] {
            _fit_narrow_rows();
            _apply_theme_colours();
        });
    }
}

void QuotePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _apply_theme_colours();
}

void QuotePanel::_apply_theme_colours() {
    // The captions' and the subtotal's nominal colours are made for light cards; on the dark and
    // mid-grey themes they would vanish, so they follow the card and text colours of the sheet.
    ensurePolished();
    product_card_->ensurePolished();
    const QColor text = palette().color(QPalette::WindowText);
    const QColor card = product_card_->palette().color(QPalette::Window);
    const auto mix = [](const QColor& a, const QColor& b, double weight) {
        return QColor::fromRgbF(float(a.redF() * weight + b.redF() * (1 - weight)),
                                float(a.greenF() * weight + b.greenF() * (1 - weight)),
                                float(a.blueF() * weight + b.blueF() * (1 - weight)));
    };
    const QString muted = mix(text, card, 0.7).name();
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->property("caption").toBool())
            label->setStyleSheet(u"font-size: 11px; color: %1;"_s.arg(muted));
    }
    const bool dark_card = card.lightnessF() < 0.5;
    subtotal_label_->setStyleSheet(
        u"font-size: 16px; font-weight: bold; color: %1;"_s.arg(dark_card ? u"#6ad08a"_s : u"#1a5f2a"_s));
}

void QuotePanel::_fit_narrow_rows() {
    const std::pair<QAbstractSpinBox*, QString> widest[] = {
        {cost_box_, u"10,000,000"_s},   {quantity_box_, u"100000.00"_s}, {margin_box_, u"-100.00"_s},
        {round_unit_box_, u"100000"_s}, {sale_box_, u"100,000,000"_s},
    };
    for (const auto& [box, text] : widest)
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(text) + 24);
    for (QPushButton* preset : preset_buttons_)
        fit_step_button(preset);

    const QMargins margins = product_card_->layout()->contentsMargins();
    const int frame = product_card_->width() - product_card_->contentsRect().width();
    const int available = scroll_area_->viewport()->width() - 24 - frame - margins.left() - margins.right();
    const int spacing = round_row_->spacing();
    const int inline_width =
        80 + round_unit_box_->minimumWidth() + 2 * 26 + presets_->sizeHint().width() + 4 * spacing;
    const bool wrap = inline_width > available;
    if (wrap == presets_wrapped_)
        return;
    presets_wrapped_ = wrap;
    if (wrap) {
        round_row_->removeWidget(presets_);
        presets_row_->insertWidget(0, presets_);
    } else {
        presets_row_->removeWidget(presets_);
        round_row_->addWidget(presets_);
    }
}

void QuotePanel::set_margin_rate(double rate) {
    margin_box_->setValue(rate);
}

void QuotePanel::set_field(const QString& field_name, const QString& text, const QString& source_url) {
    if (!source_url.isEmpty()) {
        source_url_ = source_url;
        url_label_->setText(source_url_label_text(source_url));
    }
    if (field_name == u"product_name") {
        name_edit_->setText(text.trimmed());
    } else if (field_name == u"price") {
        const double price = parse_price_text(text);
        if (price > 0) {
            {
                const QSignalBlocker blocker(cost_box_);
                cost_box_->setValue(std::min(price, PANEL_COST_MAX));
            }
            _recalculate();
        }
    } else if (field_name == u"product_detail") {
        const QString detail = append_detail(detail_edit_->toPlainText(), text);
        if (detail != detail_edit_->toPlainText())
            detail_edit_->setPlainText(detail);
    }
}

void QuotePanel::_on_add() {
    const QString name = name_edit_->text().trimmed();
    if (name.isEmpty()) {
        show_warning(this, u"入力エラー"_s, u"商品名を入力してください。"_s);
        return;
    }
    QuoteItem item;
    item.product_name = name;
    item.product_detail = detail_edit_->toPlainText().trimmed();
    item.source_url = source_url_;
    item.unit_price = cost_box_->value();
    item.quantity = quantity_box_->value();
    const QString unit = unit_edit_->text().trimmed();
    item.unit = unit.isEmpty() ? u"個"_s : unit;
    item.margin_rate = margin_box_->value();
    item.round_unit = round_unit_box_->value();
    item.round_mode = _round_mode_code();
    item.sale_price = sale_box_->value();
    item.tax_included = tax_check_->isChecked();
    item.tax_rate = tax_rate_combo_->currentData().toInt();
    // A price typed or captured in the other form enters the document converted, once.
    const ConvertedLines converted = convert_lines({item}, prices_include_tax());
    item = converted.items.first();
    if (const QString notice = conversion_notice(converted.inexact); !notice.isEmpty())
        show_info(this, u"価格を換算しました"_s, notice);

    if (editing_index_ && *editing_index_ < items_.size()) {
        const int row = *editing_index_;
        items_[row] = item;
        item_list_->item(row)->setText(item_row_text(item));
        _end_edit();
    } else {
        _append_row(item);
    }
    _update_total();
    _clear_form();
}

void QuotePanel::_append_row(const QuoteItem& item) {
    items_.append(item);
    item_list_->addItem(item_row_text(item));
}

void QuotePanel::_clear_form() {
    name_edit_->clear();
    detail_edit_->clear();
    // Through the box's notification: the sale price follows from the recalculation the cost
    // change triggers.
    cost_box_->setValue(0);
    quantity_box_->setValue(1);
    unit_edit_->setText(u"個"_s);
    // A new line is typed in the document's form unless the user says otherwise.
    tax_check_->setChecked(prices_include_tax());
    tax_rate_combo_->setCurrentIndex(0);
    source_url_.clear();
    url_label_->setText(source_url_label_text({}));
    // A hand-set price leaves margin 0 and no rounding behind; the next captured price must not be
    // sold at cost, so pricing returns to the defaults.
    {
        const QSignalBlocker margin_blocker(margin_box_);
        const QSignalBlocker unit_blocker(round_unit_box_);
        const QSignalBlocker mode_blocker(round_mode_combo_);
        margin_box_->setValue(default_margin_rate(get_settings()));
        round_unit_box_->setValue(DEFAULT_ROUND_UNIT);
        round_mode_combo_->setCurrentIndex(0);
    }
    _recalculate();
}

void QuotePanel::_start_edit(int row) {
    if (row < 0 || row >= items_.size())
        return;
    const QuoteItem item = items_[row];
    name_edit_->setText(item.product_name);
    detail_edit_->setPlainText(item.product_detail);
    source_url_ = item.source_url;
    url_label_->setText(source_url_label_text(item.source_url));
    cost_box_->setValue(item.unit_price);
    quantity_box_->setValue(item.quantity > 0 ? std::min(item.quantity, 100'000.0) : 1);
    unit_edit_->setText(item.unit.isEmpty() ? u"個"_s : item.unit);
    margin_box_->setValue(item.margin_rate);
    round_unit_box_->setValue(item.round_unit > 0 ? int(std::min<qint64>(item.round_unit, 100'000)) : 1);
    if (const std::optional<int> mode =
            round_mode_index(item.round_mode.isEmpty() ? u"up"_s : item.round_mode))
        round_mode_combo_->setCurrentIndex(*mode);
    tax_check_->setChecked(item.tax_included);
    tax_rate_combo_->setCurrentIndex(tax_rate_index(item.tax_rate));
    {
        // The stored price wins over whatever the loaded values computed.
        const QSignalBlocker blocker(sale_box_);
        sale_box_->setValue(item.sale_price);
    }
    _update_subtotal();

    editing_index_ = row;
    add_button_->setText(APPLY_TEXT);
    cancel_button_->show();
    edit_status_label_->setText(u"\""_s + item.product_name +
                                u"\" を編集中です。内容を変更して「変更を反映」を押してください。"_s);
    edit_status_label_->show();
}

void QuotePanel::_end_edit() {
    editing_index_.reset();
    add_button_->setText(ADD_TEXT);
    cancel_button_->hide();
    edit_status_label_->hide();
    edit_status_label_->clear();
}

void QuotePanel::_update_total() {
    total_label_->setText(u"合計: "_s + yen_text(items_total(items_)));
    // Every change of the item list ends here.
    Q_EMIT content_changed();
}

QList<QuoteItem> QuotePanel::get_items() const {
    return items_;
}

void QuotePanel::set_items(const QList<QuoteItem>& items) {
    if (editing_index_) {
        // Row numbers mean nothing after a wholesale replacement.
        _end_edit();
        _clear_form();
    }
    items_.clear();
    item_list_->clear();
    for (const QuoteItem& item : items)
        _append_row(item);
    _update_total();
}

void QuotePanel::set_withholding(bool on) {
    withholding_check_->setChecked(on);
}

bool QuotePanel::withholding() const {
    return withholding_check_->isChecked();
}

void QuotePanel::set_prices_include_tax(bool on) {
    basis_combo_->setCurrentIndex(on ? 1 : 0);
    if (!editing_index_)
        tax_check_->setChecked(on);
    Q_EMIT content_changed();
}

bool QuotePanel::prices_include_tax() const {
    return basis_combo_->currentData().toBool();
}

QString QuotePanel::change_prices_include_tax(bool on) {
    set_prices_include_tax(on);
    const ConvertedLines converted = convert_lines(items_, on);
    // In place, so that a row being edited in the form stays the one edited.
    items_ = converted.items;
    for (qsizetype row = 0; row < items_.size(); ++row)
        item_list_->item(int(row))->setText(item_row_text(items_[row]));
    _update_total();
    return conversion_notice(converted.inexact);
}

QuoteHeader QuotePanel::get_header() const {
    QuoteHeader header;
    header.customer_name = customer_combo_->currentText().trimmed();
    header.project_name = project_edit_->text().trimmed();
    // By the text alone: a name typed after picking a customer must not keep that customer's id.
    const int index =
        customer_combo_->findText(header.customer_name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!header.customer_name.isEmpty() && index >= 0)
        header.customer_id = customer_combo_->itemData(index).toLongLong();
    header.notes = notes_edit_->toPlainText().trimmed();
    header.date = header_date_text(date_edit_->date());
    header.honorific = honorific_combo_->currentText();
    header.withholding = withholding_check_->isChecked();
    header.prices_include_tax = prices_include_tax();
    return header;
}

void QuotePanel::_select_customer(const QString& name) {
    const int index = customer_combo_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    customer_combo_->setCurrentIndex(index);
    if (index < 0)
        customer_combo_->setEditText(name);
}

void QuotePanel::refresh_customers() {
    const QString typed = customer_combo_->currentText();
    customers_ = list_customers();
    {
        const QSignalBlocker blocker(customer_combo_);
        customer_combo_->clear();
        for (const Customer& customer : customers_)
            customer_combo_->addItem(customer.name, customer.id);
    }
    _select_customer(typed);
}

void QuotePanel::_apply_customer_defaults() {
    const QString name = customer_combo_->currentText().trimmed();
    // A document already stored keeps what it was given; a name applies once, so that a
    // 敬称 changed by hand afterwards stays.
    if (current_quote_id || name == defaults_applied_for_)
        return;
    defaults_applied_for_ = name;
    // The oldest of that name, as the document will be linked (find_customer_by_name).
    for (const Customer& customer : std::as_const(customers_))
        if (customer.name == name) {
            honorific_combo_->setCurrentIndex(std::max(0, int(HONORIFICS.indexOf(default_honorific(customer)))));
            withholding_check_->setChecked(customer.withholding != 0);
            return;
        }
}

void QuotePanel::set_header(const QString& customer_name, const QString& project_name, const QString& notes,
                            const QString& type, const QString& date_value, const QString& honorific) {
    _select_customer(customer_name);
    // What a loaded or fresh header says is what the document has.
    defaults_applied_for_ = customer_name.trimmed();
    project_edit_->setText(project_name);
    notes_edit_->setPlainText(notes);
    document_type = type;
    refresh_document_labels();
    date_edit_->setDate(date_from_header_value(date_value, QDate::currentDate()));
    const int honorific_index =
        honorific_combo_->findText(honorific, Qt::MatchExactly | Qt::MatchCaseSensitive);
    honorific_combo_->setCurrentIndex(std::max(honorific_index, 0));
}

void QuotePanel::reset_date_to_today() {
    date_edit_->setDate(QDate::currentDate());
}

void QuotePanel::refresh_document_labels() {
    const bool invoice = document_type == DOC_TYPE_INVOICE;
    date_caption_->setText(invoice ? u"発行日"_s : u"見積日"_s);
    date_edit_->setAccessibleName(date_caption_->text());
    finish_button_->setText(invoice ? u"請求書を仕上げる"_s : u"見積書を仕上げる"_s);
    // The labels follow each change of the document type.
    Q_EMIT content_changed();
}

QuotePreviewDialog* QuotePanel::preview_dialog() const {
    return preview_.data();
}

void QuotePanel::_on_finish() {
    QuoteHeader header = get_header();
    if (header.customer_name.isEmpty() || header.project_name.isEmpty()) {
        QuoteHeaderDialog dialog(header.customer_name, header.project_name, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const QuoteHeaderValues values = dialog.get_values();
        if (values.register_customer) {
            create_customer(values.customer_name);
            qCInfo(lcPanel) << "顧客を登録しました:" << values.customer_name;
        }
        refresh_customers();
        _select_customer(values.customer_name);
        project_edit_->setText(values.project_name);
        _apply_customer_defaults();
        header = get_header();
    }

    auto* dialog =
        new QuotePreviewDialog(header.customer_name, header.project_name, get_items(), this, header.notes,
                               current_quote_id, header.date, document_type, header.honorific);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QuotePreviewDialog::items_changed, this, &QuotePanel::set_items);
    connect(dialog, &QuotePreviewDialog::save_requested, this, &QuotePanel::save_requested);
    connect(dialog, &QuotePreviewDialog::open_pdf_in_app_requested, this,
            &QuotePanel::open_pdf_in_app_requested);
    connect(dialog, &QuotePreviewDialog::document_issued, this, &QuotePanel::document_issued);
    connect(dialog, &QuotePreviewDialog::draft_pdf_opened, this, &QuotePanel::draft_pdf_opened);
    dialog->setWindowModality(Qt::ApplicationModal);
    preview_ = dialog;
    dialog->show();
}

} // namespace qd
