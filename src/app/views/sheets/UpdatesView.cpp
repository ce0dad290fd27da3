/*
 * Lays out a fixed sheet whose only action is to call dismiss, which its owner sets.
 */
#include "app/views/sheets/UpdatesView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/views/style/KRButton.h"
#include "app/views/style/KRLabel.h"

namespace kestrovane {

UpdatesView::UpdatesView(std::string version, QWidget *parent) : QWidget(parent) {
    setFixedWidth(510);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new KRSymbolView("arrow.down.circle", 34, KR::muted), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(new KRLabel(msg("软件更新"), KR::systemFont(17, QFont::Bold)));
    // The version is passed as an argument beside the text, so it stays out of the wording to
    // translate; 1.4.0 follows "当前版本 ".
    auto *current = new KRLabel(msg("当前版本 ", version));
    current->setColor(KR::muted);
    current->setSelectable(true);
    titles->addWidget(current);
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto *note = new KRLabel(msg("新版本以软件包发布在官网上，下载后用系统的软件安装工具安装。"), KR::smallFont());
    note->setColor(KR::muted);
    // The sentence has to wrap because the sheet's width is fixed at 510.
    note->setWordWrap(true);
    column->addWidget(note);

    column->addWidget(new KRDivider);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    done_ = new KRButton(msg("完成"), {.prominent = true});
    // As the default button of a dialog it also answers Enter.
    done_->setDefault(true);
    QObject::connect(done_, &QPushButton::clicked, this, [this] {
        // Tested at the click, so an unset dismiss makes the button do nothing.
        if (dismiss) dismiss();
    });
    buttons->addWidget(done_);
    column->addLayout(buttons);
}

} // namespace kestrovane
