#pragma once

#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "app/views/mapping/MappingViewState.h"

class QVBoxLayout;

namespace kestrovane {

class KRLabel;

// One cell of the grid: the action's title (shrunk to 80 % before it is cut), "fixed" under the
// fixed TV gestures, blue on a soft blue rounded rectangle while selected.
class MappingGridCellButton : public QAbstractButton {
public:
    explicit MappingGridCellButton(QWidget *parent = nullptr);

    void setCell(const MappingGridCell &cell);
    const MappingGridCell &cell() const { return cell_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    MappingGridCell cell_;
    bool hasCell_ = false;
};

// The buttons tab's grid: every mappable button of the remote against click, double click and
// long press, on a card. A click on a cell calls `onSelect` with its button and gesture.
class MappingButtonGrid : public QWidget {
public:
    explicit MappingButtonGrid(QWidget *parent = nullptr);

    void setRows(const std::vector<MappingGridRow> &rows);
    std::function<void(RemoteButton, ButtonGesture)> onSelect;

    // For tests; null when the pair has no cell.
    MappingGridCellButton *cell(RemoteButton button, ButtonGesture gesture) const;
    int rowCount() const { return static_cast<int>(rows_.size()); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Row {
        RemoteButton button;
        KRLabel *title;
        std::vector<MappingGridCellButton *> cells;
    };
    void rebuild(const std::vector<MappingGridRow> &rows);

    QVBoxLayout *stack_;
    std::vector<KRLabel *> gestureTitles_;
    std::vector<QWidget *> built_;
    std::vector<Row> rows_;
};

} // namespace kestrovane
