#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "app/views/style/KRCard.h"
#include "core/LocalizedMessage.h"

class QVBoxLayout;

namespace kestrovane {

// The building blocks of the mapping page's tabs: the heading of a tab, the rounded card of
// setting lines and the lines and separators it holds. Texts given as messages follow the
// view's language; every text is plain.
namespace MappingCards {

// A tab's heading: the title in the section font over a one-line muted subtitle, 2 px apart.
QWidget *sectionIntro(const LocalizedMessage &title, const LocalizedMessage &subtitle, QWidget *parent = nullptr);

// One rounded card of setting lines, stacked without spacing and inset 14 px left and right.
// Add lines and dividers to `settingsGroupContent(group)`.
KRCard *settingsGroup(QWidget *parent = nullptr);
QVBoxLayout *settingsGroupContent(KRCard *group);

// One labelled line, at least 40 px high: the title in the body font (never dimmed, also when
// `content` is disabled), a gap of at least 8 px, then `content`, which it reparents.
QWidget *settingLine(const LocalizedMessage &title, QWidget *content, QWidget *parent = nullptr);

// The 1 px KR::line separator between two lines of a group.
QWidget *settingDivider(QWidget *parent = nullptr);

} // namespace MappingCards

// A small "i" that explains a setting: its tooltip is the text, its accessibility label the
// title, and a click opens (or closes) a popover under it holding the text, at most 320 px wide.
class MappingInfoButton : public QAbstractButton {
public:
    MappingInfoButton(const LocalizedMessage &title, const LocalizedMessage &text, QWidget *parent = nullptr);
    ~MappingInfoButton() override;

    bool isPresented() const;
    void setPresented(bool presented);
    // The open popover, for tests; null while closed.
    QWidget *popover() const { return popover_; }

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    LocalizedMessage title_;
    LocalizedMessage text_;
    QPointer<QWidget> popover_;
};

} // namespace kestrovane
