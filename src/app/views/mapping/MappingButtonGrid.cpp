/*
 * Lays out and paints a table of remote buttons against gestures, each cell a clickable widget
 * showing its action. Data enters through setRows, which rebuilds the widgets only when the
 * sequence of remote buttons differs and otherwise reuses them, passing each cell its new value.
 * Clicks go the other way, through onSelect, with the button and gesture stored when the row was
 * built. Header titles, cells and gestures are matched by column index alone, so their order has
 * to agree.
 */
#include "app/views/mapping/MappingButtonGrid.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/views/mapping/MappingView.h"
#include "app/views/style/KRCard.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace {

constexpr int kCellInset = 8;
constexpr int kFixedInset = 4;
constexpr int kCellMinimumHeight = 28;

// The font that fits `text` into `width`: the body font, shrunk at most to 80 %.
QFont fittingFont(const QString &text, int width) {
    QFont font = KR::bodyFont();
    // pixelSize() is -1 for a font set in points, so the arithmetic below relies on a body font
    // sized in pixels.
    const int full = font.pixelSize();
    const int natural = QFontMetrics(font).horizontalAdvance(text);
    if (natural <= width || natural == 0) return font;
    // 80 % rounded up, so the limit is never undercut: 13 px gives (104 + 9) / 10 = 11.
    const int smallest = (full * 8 + 9) / 10;
    // At 13 px, text 120 px wide in a width of 100 gives 1300 / 120 = 10, which is raised to 11.
    // The text may then still be too wide, and paintEvent elides it.
    font.setPixelSize(std::max(smallest, full * width / natural));
    return font;
}

} // namespace

MappingGridCellButton::MappingGridCellButton(QWidget *parent) : QAbstractButton(parent) {
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void MappingGridCellButton::setCell(const MappingGridCell &cell) {
    // Every refresh sets every cell: an unchanged one is neither laid out nor painted again.
    if (hasCell_ && cell == cell_) return;
    // Lets the first call through even when its cell equals the default-constructed one.
    hasCell_ = true;
    cell_ = cell;
    setText(QString::fromStdString(cell.text));
    retranslate();
    // The size hint depends on the text and on `fixed`, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void MappingGridCellButton::retranslate() {
    ViewTranslation tr(this);
    setToolTip(tr(cell_.tooltip));
    setAccessibleName(tr(cell_.accessibilityLabel));
    // Accessibility reads the selected trait from the checked state.
    setCheckable(cell_.selected);
    // Comes after setCheckable because a button that is not checkable ignores setChecked.
    setChecked(cell_.selected);
}

void MappingGridCellButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QAbstractButton::changeEvent(event);
}

QSize MappingGridCellButton::sizeHint() const {
    const QFontMetrics body(KR::bodyFont());
    int height = body.height();
    // A fixed cell adds its second line, the 1 px gap above that line and 4 px at the top and
    // bottom. paintEvent uses the same numbers, so change both together.
    if (cell_.fixed) height += 1 + QFontMetrics(KR::smallFont()).height() + 2 * kFixedInset;
    return {body.horizontalAdvance(text()) + 2 * kCellInset, std::max(kCellMinimumHeight, height)};
}

QSize MappingGridCellButton::minimumSizeHint() const {
    // Only 40 px wide whatever the text, so a long title cannot keep the grid from narrowing;
    // painting shrinks and elides it instead. The height is not allowed to shrink.
    return {2 * kCellInset + 24, sizeHint().height()};
}

void MappingGridCellButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (cell_.selected) {
        QPainterPath path;
        path.addRoundedRect(frame, 7, 7);
        painter.fillPath(path, KR::blueSoft.resolve(this));
        painter.setPen(QPen(KR::blueLine.resolve(this), 1));
        painter.drawPath(path);
    }
    // Set after the background is painted, so a press dims the text but not the selection behind
    // it.
    if (isDown()) painter.setOpacity(0.7);

    const QRect content = rect().adjusted(kCellInset, cell_.fixed ? kFixedInset : 0, -kCellInset,
                                          cell_.fixed ? -kFixedInset : 0);
    const QFont font = fittingFont(text(), content.width());
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, content.width());
    QColor color = KR::primaryText(palette());
    // Selection wins over `unmapped`: a selected cell without a mapping is blue, not faded.
    if (cell_.selected) {
        color = KR::blue.resolve(this);
    } else if (cell_.unmapped) {
        color = KR::muted.resolve(this);
        color.setAlphaF(0.7F);
    }
    const QFont small = KR::smallFont();
    const int smallHeight = cell_.fixed ? 1 + QFontMetrics(small).height() : 0;
    // Centres both lines as one block: with a content height of 40, a 16 px title and 14 px for
    // the gap and small line, the title starts (40 - 16 - 14) / 2 = 5 px down.
    const int top = content.top() + (content.height() - metrics.height() - smallHeight) / 2;
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(content.left(), top, content.width(), metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (cell_.fixed) {
        painter.setFont(small);
        painter.setPen(KR::muted.resolve(this));
        painter.drawText(QRect(content.left(), top + metrics.height() + 1, content.width(), smallHeight - 1),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ViewTranslation(this)(msg("固定")));
    }
}

MappingButtonGrid::MappingButtonGrid(QWidget *parent) : QWidget(parent) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(14, 0, 14, 0);
    stack_->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(30);
    auto *columns = new QHBoxLayout(header);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    auto *name = new KRLabel(msg("按键"), KR::smallFont(), header);
    name->setColor(KR::muted);
    name->setFixedWidth(MappingView::nameColumnWidth);
    columns->addWidget(name);
    for (ButtonGesture gesture : ButtonGesture::allCases) {
        auto *title = new KRLabel(KR::smallFont());
        title->setPlain(QString::fromStdString(gesture.title()));
        // Kept in the order of allCases, which setRows relies on when it renews the titles.
        gestureTitles_.push_back(title);
        title->setColor(KR::muted);
        title->setContentsMargins(kCellInset, 0, 0, 0);
        // With its width hint ignored, a long gesture title cannot widen its column; the stretch
        // factor alone shares out the space.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        columns->addWidget(title, 1);
    }
    stack_->addWidget(header);
}

void MappingButtonGrid::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    KRCard::paint(painter, rect(), palette());
}

MappingGridCellButton *MappingButtonGrid::cell(RemoteButton button, ButtonGesture gesture) const {
    for (const Row &row : rows_) {
        // The gesture's number serves as the column index.
        if (row.button == button) return row.cells.at(static_cast<size_t>(gesture));
    }
    return nullptr;
}

void MappingButtonGrid::rebuild(const std::vector<MappingGridRow> &rows) {
    for (QWidget *widget : built_) {
        stack_->removeWidget(widget);
        // Deleting a line also deletes its title and cells, which are its children. The pointers
        // in rows_ are invalid from then on, so rows_ is cleared before new rows are added.
        delete widget;
    }
    built_.clear();
    rows_.clear();
    for (const MappingGridRow &source : rows) {
        auto *separator = new KRDivider(Qt::Horizontal, this);
        stack_->addWidget(separator);
        built_.push_back(separator);

        auto *line = new QWidget(this);
        line->setMinimumHeight(MappingView::rowHeight);
        auto *cells = new QHBoxLayout(line);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(0);
        Row row{source.button, new KRLabel(KR::bodyFont()), {}};
        row.title->setFixedWidth(MappingView::nameColumnWidth);
        cells->addWidget(row.title, 0, Qt::AlignVCenter);
        for (const MappingGridCell &each : source.cells) {
            auto *button = new MappingGridCellButton(line);
            // Copied because `each` refers to the caller's rows, which need not exist any more
            // when the click comes.
            const RemoteButton remote = each.button;
            const ButtonGesture gesture = each.gesture;
            QObject::connect(button, &QAbstractButton::clicked, this, [this, remote, gesture] {
                if (onSelect) onSelect(remote, gesture);
            });
            cells->addWidget(button, 1, Qt::AlignVCenter);
            row.cells.push_back(button);
        }
        stack_->addWidget(line);
        built_.push_back(line);
        rows_.push_back(std::move(row));
    }
}

void MappingButtonGrid::setRows(const std::vector<MappingGridRow> &rows) {
    bool same = rows.size() == rows_.size();
    // Order counts as well as content: the same buttons in another sequence cause a rebuild. The
    // loop stops at the first difference.
    for (size_t i = 0; same && i < rows.size(); ++i) same = rows[i].button == rows_[i].button;
    if (!same) rebuild(rows);
    // Titles of the core come in the active language, which may have changed since.
    for (size_t column = 0; column < gestureTitles_.size(); ++column) {
        gestureTitles_[column]->setPlain(QString::fromStdString(ButtonGesture::allCases[column].title()));
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        rows_[i].title->setPlain(QString::fromStdString(rows[i].title));
        for (size_t column = 0; column < rows[i].cells.size(); ++column) {
            // Without a rebuild the cells are those of an earlier call, so a remote button has to
            // come with the same number of cells each time.
            rows_[i].cells[column]->setCell(rows[i].cells[column]);
        }
    }
}

} // namespace kestrovane
