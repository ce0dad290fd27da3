#pragma once

#include <functional>

#include <QAbstractButton>
#include <QWidget>

#include "app/views/mapping/MappingViewState.h"
#include "app/views/style/KRSegmented.h"

namespace kestrovane {

class KRButton;
class KRLabel;
class KRSymbolView;

// The shortcut field and its "click to record" badge as one button: the whole rectangle starts
// or cancels a recording.
class MappingRecordButton : public QAbstractButton {
public:
    explicit MappingRecordButton(QWidget *parent = nullptr);

    void setState(const KeyEditorState &state);
    // The field's text as shown now.
    QString fieldText() const { return text(); }
    bool showsBadge() const { return !recording_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    QRect badgeRect() const;

    KeyEditorState state_;
    bool hasState_ = false;
    bool recording_ = false;
};

// The editor under the grid: the selected button and gesture with a gesture picker, then either
// the fixed action of TV double or hold or the record and restore buttons; under the card the
// save state and a footnote on the gesture rules. The operations are the owner's.
class MappingKeyEditor : public QWidget {
public:
    struct Actions {
        std::function<void(ButtonGesture)> selectGesture;   // the picker
        std::function<void()> record;                       // the record button
        std::function<void()> restore;                      // restore default
        std::function<ButtonGesture()> displayedGesture;
    };

    explicit MappingKeyEditor(Actions actions, QWidget *parent = nullptr);

    void setState(const KeyEditorState &state);

    // For tests.
    KRSegmentedControl *gesturePicker() const { return picker_; }
    MappingRecordButton *recordButton() const { return record_; }
    KRButton *restoreButton() const { return restore_; }
    QWidget *fixedRow() const { return fixedRow_; }
    QWidget *recordRow() const { return recordRow_; }
    KRLabel *titleLabel() const { return title_; }
    KRLabel *fixedActionLabel() const { return fixedAction_; }
    KRLabel *saveStateLabel() const { return saveState_; }
    KRLabel *footnoteLabel() const { return footnote_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void setPickerOptions();

    Actions actions_;
    KRLabel *title_;
    KRSegmented<ButtonGesture> *picker_;
    QWidget *fixedRow_;
    KRLabel *fixedAction_;
    QWidget *recordRow_;
    MappingRecordButton *record_;
    KRButton *restore_;
    KRLabel *saveState_;
    KRLabel *footnote_;
};

} // namespace kestrovane
