/*
 * Turns a RememberedRemotesState into widgets: one row per record, an error line with its recheck
 * button, and a confirm button. The constructor builds the fixed parts once and leaves them
 * hidden; setState() then compares the new state with the kept copy, rebuilds the rows only when
 * they differ, and shows or hides the rest. Clicks change nothing here: they go out through the
 * callbacks, and the view changes when its owner passes in a new state.
 */
#include "app/views/connection/RememberedRemotesView.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

#include "app/views/style/KRButton.h"
#include "app/views/style/KRLabel.h"

namespace kestrovane {

namespace {

// One line of text, cut with an ellipsis where it does not fit; the whole text stays in the
// tooltip.
class ElidedLabel : public QWidget {
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr) : QWidget(parent), text_(text) {
        setFont(KR::smallFont());
        // Ignored lets the layout give any width, whatever sizeHint() asks for, so a long status
        // line cannot widen the page; paintEvent() cuts the text to the width it got.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Measured from the font set above, so setFont() has to come first.
        setFixedHeight(QFontMetrics(font()).height());
        // The full text, since the painted one may be cut.
        setAccessibleName(text);
    }
    const QString &text() const { return text_; }
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text_), height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(KR::muted.resolve(palette()));
        // Cut anew at each paint, so the ellipsis follows a resize without any stored state.
        QString shown = QFontMetrics(font()).elidedText(text_, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

private:
    QString text_;
};

// The trash icon, disabled for a record flagged as connected.
class DeleteButton : public QAbstractButton {
public:
    explicit DeleteButton(QWidget *parent = nullptr) : QAbstractButton(parent) {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // Destructive: red while it can act.
        QColor color = isEnabled() ? QColor(0xD7, 0x2C, 0x2C) : KR::muted.resolve(palette());
        if (!isEnabled()) color.setAlphaF(0.45f);
        if (isDown()) color.setAlphaF(0.7f);
        const int size = 16;
        painter.drawPixmap((width() - size) / 2, (height() - size) / 2,
                           KR::symbol(QStringLiteral("trash"), size, color, devicePixelRatioF()));
    }
};

// A record: name and one status line, on KR::field in a radius 8 shape with a KR::line border.
class RecordRow : public QWidget {
public:
    // Adding `deleteButton` to the layout makes it a child of this row, so it is destroyed
    // together with the row. Pointers to it kept elsewhere must be dropped when the row goes.
    RecordRow(const RememberedRowState &row, QAbstractButton *deleteButton, QWidget *parent = nullptr)
        : QWidget(parent) {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(10);
        auto *texts = new QWidget;
        auto *column = new QVBoxLayout(texts);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        QFont nameFont = KR::bodyFont();
        nameFont.setWeight(QFont::Medium);
        auto *name = new KRLabel(nameFont);
        name->setPlain(row.name);
        name->setSelectable(true);
        name->setWordWrap(true);
        name->setObjectName(QStringLiteral("recordName"));
        column->addWidget(name);
        auto *status = new ElidedLabel(row.statusLine);
        status->setObjectName(QStringLiteral("recordStatus"));
        status->setToolTip(row.tooltip);
        column->addWidget(status);
        texts->setAccessibleName(row.name + QStringLiteral(", ") + row.statusLine);
        layout->addWidget(texts, 1);
        layout->addWidget(deleteButton, 0, Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A 1 px pen is centred on its path. Inset by half a pixel, the path of a row 200 wide
        // runs from 0.5 to 199.5 and the stroke covers 0 to 200; without the inset its outer half
        // would be clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, KR::field.resolve(palette()));
        painter.setPen(QPen(KR::line.resolve(palette()), 1));
        painter.drawPath(path);
    }
};

} // namespace

RememberedRemotesView::RememberedRemotesView(QWidget *parent) : QWidget(parent) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto *rowsBox = new QWidget;
    rows_ = new QVBoxLayout(rowsBox);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    stack->addWidget(rowsBox);

    errorLine_ = new QWidget;
    auto *error = new QHBoxLayout(errorLine_);
    error->setContentsMargins(0, 0, 0, 0);
    error->setSpacing(8);
    errorText_ = new KRLabel(KR::smallFont());
    errorText_->setColor(KR::muted);
    errorText_->setWordWrap(true);
    // Stretched up to the text's one-line width, so it wraps only when the line is too short.
    error->addWidget(errorText_, 1, Qt::AlignVCenter);
    recheck_ = new KRButton(msg("重新检测"));
    recheck_->setObjectName(QStringLiteral("recheck"));
    recheck_->setAutoDefault(false);
    error->addWidget(recheck_, 0, Qt::AlignVCenter);
    error->addStretch(1);
    stack->addWidget(errorLine_);
    QObject::connect(recheck_, &QPushButton::clicked, this, [this] {
        // Looked up at click time, so the callback may be set after construction; while it is
        // unset, a click does nothing.
        if (onRecheck) onRecheck();
    });

    confirm_ = new KRButton(msg("已在系统设置确认连接"));
    confirm_->setObjectName(QStringLiteral("confirmConnection"));
    confirm_->setAutoDefault(false);
    stack->addWidget(confirm_, 0, Qt::AlignLeading);
    QObject::connect(confirm_, &QPushButton::clicked, this, [this] {
        if (onConfirmConnection) onConfirmConnection();
    });
    // Matches the empty default state_. A first setState() with no rows finds no difference and
    // skips rebuildRows(), so the box has to be hidden already.
    rowsBox->hide();
    errorLine_->hide();
    confirm_->hide();
}

// Judged from the state and not from widget visibility, so the answer also holds while the page
// itself is not on screen.
bool RememberedRemotesView::isEmpty() const {
    return state_.rows.empty() && !state_.error && !state_.showsConfirmConnection;
}

void RememberedRemotesView::setState(const RememberedRemotesState &state) {
    // Must be compared before the assignment below, after which the two would be equal.
    const bool rowsChanged = state.rows != state_.rows;
    state_ = state;
    if (rowsChanged) rebuildRows();
    KR::setShown(errorLine_, state_.error.has_value());
    if (state_.error) {
        errorText_->setPlain(*state_.error);   // already rendered by the model
        // Rounded up with one pixel to spare: a text 120.3 wide gets 122. A limit even slightly
        // below the text's width would wrap it although there is room.
        errorText_->setMaximumWidth(qCeil(QFontMetricsF(errorText_->font()).horizontalAdvance(*state_.error)) + 1);
    }
    KR::setShown(confirm_, state_.showsConfirmConnection);
}

// Replaces all rows by new ones from state_.rows, so button pointers obtained earlier must not be
// used after a setState() that changes the rows.
void RememberedRemotesView::rebuildRows() {
    // Cleared first: these pointers belong to buttons inside the rows that are about to go.
    deleteButtons_.clear();
    while (QLayoutItem *item = rows_->takeAt(0)) {
        // Not deleted at once: onDelete may lead straight back here through setState(), while the
        // clicked button is still emitting its signal. The layout item is not a QObject and
        // takeAt() hands it over, so it is deleted directly.
        if (QWidget *widget = item->widget()) widget->deleteLater();
        delete item;
    }
    for (const RememberedRowState &row : state_.rows) {
        auto *remove = new DeleteButton;
        remove->setObjectName(QStringLiteral("deleteRecord"));
        remove->setToolTip(row.deleteLabel);
        remove->setAccessibleName(row.deleteLabel);
        remove->setEnabled(row.deleteEnabled);
        // The id is copied into the handler, because `row` refers into state_.rows, which the next
        // setState() replaces.
        QObject::connect(remove, &QAbstractButton::clicked, this, [this, id = row.id] {
            if (onDelete) onDelete(id);
        });
        deleteButtons_.emplace_back(row.id, remove);
        rows_->addWidget(new RecordRow(row, remove));
    }
    // Hidden when empty, so that the box also takes no spacing in the outer stack.
    KR::setShown(rows_->parentWidget(), !state_.rows.empty());
}

// Returns the first match if two rows share an id, and null if none has it.
QAbstractButton *RememberedRemotesView::deleteButton(const std::string &id) const {
    for (const auto &[rowID, button] : deleteButtons_) {
        if (rowID == id) return button;
    }
    return nullptr;
}

QAbstractButton *RememberedRemotesView::recheckButton() const { return recheck_; }
QAbstractButton *RememberedRemotesView::confirmButton() const { return confirm_; }

} // namespace kestrovane
