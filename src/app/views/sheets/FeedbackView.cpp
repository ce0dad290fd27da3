/*
 * Builds the feedback sheet and keeps its widgets in step with a FeedbackForm. User input goes
 * from the fields into the form, the form notifies its subscribers, and refresh copies the form's
 * state back into the widgets. The text, address and status live in the form, so a newly built
 * view shows what an earlier one left there. The send button only calls submit; its outcome comes
 * back through the same path as a status.
 */
#include "app/views/sheets/FeedbackView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/views/sheets/FeedbackForm.h"
#include "app/views/style/KRButton.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/ViewTranslation.h"

namespace kestrovane {

namespace {
// Used for the counter alone: it sets the second number and the colour, and nothing here cuts the
// text. A length of 2000 still has the normal colour, 2001 does not.
constexpr size_t messageLimit = 2000;

QFont mediumBody() { return KR::systemFont(13, QFont::Medium); }
} // namespace

FeedbackView::FeedbackView(FeedbackForm &form, std::string version, std::string buildNumber, QWidget *parent)
    : QWidget(parent), form_(form), version_(std::move(version)), buildNumber_(std::move(buildNumber)),
      refresh_(this, [this] { refresh(); }) {
    setFixedWidth(460);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    column->addWidget(new KRLabel(msg("发送反馈"), KR::systemFont(17, QFont::DemiBold)));

    // One container for both fields, so that refresh can disable them with a single call while
    // sending.
    inputs_ = new QWidget;
    auto *inputs = new QVBoxLayout(inputs_);
    inputs->setContentsMargins(0, 0, 0, 0);
    inputs->setSpacing(6);
    auto *heading = new QHBoxLayout;
    heading->addWidget(new KRLabel(msg("反馈内容"), mediumBody()));
    heading->addStretch(1);
    // Qt 6.4 cannot ask for tabular digits: a fixed width keeps the counter from jittering.
    counter_ = new KRLabel(KR::smallFont());
    counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counter_->setMinimumWidth(QFontMetrics(KR::smallFont()).horizontalAdvance(QStringLiteral("0000 / 0000")));
    heading->addWidget(counter_);
    inputs->addLayout(heading);

    message_ = new QPlainTextEdit;
    message_->setFixedHeight(120);
    // Tab moves on to the next field instead of entering a tab character.
    message_->setTabChangesFocus(true);
    message_->document()->setDocumentMargin(2);
    message_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid palette(mid); border-radius: 6px; }"));
    inputs->addWidget(message_);
    // textChanged also fires when refresh calls setPlainText. The loop ends in the form, where
    // setMessage returns on equal text without notifying.
    QObject::connect(message_, &QPlainTextEdit::textChanged, this,
                     [this] { form_.setMessage(message_->toPlainText().toStdString()); });

    auto *emailLabel = new KRLabel(msg("回复邮箱（选填）"), mediumBody());
    emailLabel->setContentsMargins(0, 4, 0, 0);
    inputs->addWidget(emailLabel);
    email_ = new QLineEdit;
    email_->setPlaceholderText(QStringLiteral("name@example.com"));
    inputs->addWidget(email_);
    // textEdited fires for user input only, so the setText in refresh does not come back here.
    QObject::connect(email_, &QLineEdit::textEdited, this,
                     [this](const QString &text) { form_.setEmail(text.toStdString()); });
    column->addWidget(inputs_);

    auto *versionBlock = new QVBoxLayout;
    versionBlock->setSpacing(4);
    versionBlock->addWidget(new KRLabel(msg("随反馈发送的版本信息"), KR::systemFont(12, QFont::Medium)));
    auto *versionText = new KRLabel(msg(msg("官网版"), " · 版本 ", version_, " · 构建号 ", buildNumber_), KR::smallFont());
    versionText->setColor(KR::muted);
    versionText->setSelectable(true);
    versionBlock->addWidget(versionText);
    column->addLayout(versionBlock);

    statusRow_ = new QWidget;
    auto *status = new QHBoxLayout(statusRow_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    statusSymbol_ = new KRSymbolView("checkmark.circle", 14, KR::muted);
    progress_ = new QProgressBar;
    // An empty range makes Qt show a moving busy bar, as there is no progress to measure.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 8);
    statusText_ = new KRLabel(KR::bodyFont());
    statusText_->setWordWrap(true);
    status->addWidget(statusSymbol_, 0, Qt::AlignTop);
    status->addWidget(progress_, 0, Qt::AlignVCenter);
    status->addWidget(statusText_, 1);
    column->addWidget(statusRow_);

    column->addWidget(new KRDivider);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    close_ = new KRButton(msg("关闭"));
    // Inside a dialog, Qt would otherwise let Return in the address field press one of the
    // buttons.
    close_->setAutoDefault(false);
    QObject::connect(close_, &QPushButton::clicked, this, [this] {
        if (dismiss) dismiss();
    });
    send_ = new KRButton(msg("发送反馈"), {.prominent = true});
    send_->setAutoDefault(false);
    QObject::connect(send_, &QPushButton::clicked, this, [this] { form_.submit(version_, buildNumber_); });
    buttons->addWidget(close_);
    buttons->addWidget(send_);
    column->addLayout(buttons);

    // The subscription reports later changes only, so the direct call below fills the widgets for
    // the first time.
    subscription_ = form_.subscribe(refresh_.requester());
    refresh();
}

FeedbackView::~FeedbackView() = default;

void FeedbackView::refresh() {
    ViewTranslation tr(this);
    // Only text that differs is written back, so typing keeps its cursor and undo.
    const QString message = QString::fromStdString(form_.message());
    if (message_->toPlainText() != message) message_->setPlainText(message);
    const QString email = QString::fromStdString(form_.email());
    if (email_->text() != email) email_->setText(email);

    const size_t length = form_.messageLength();
    counter_->setPlain(QStringLiteral("%1 / %2").arg(length).arg(messageLimit));
    counter_->setColor(length > messageLimit ? KRColor{0xFFFF3B30, 0xFFFF453A} : KR::muted);

    const auto &status = form_.status();
    const bool sending = status && status->kind == FeedbackForm::Status::Kind::sending;
    inputs_->setEnabled(!sending);
    // The length is that of the trimmed text, so a message that trims to nothing cannot be sent.
    // One over the limit leaves the button enabled; if makeRequest turns it down, the error
    // appears in the status row.
    send_->setEnabled(!sending && length > 0);
    statusRow_->setVisible(status.has_value());
    progress_->setVisible(sending);
    statusSymbol_->setVisible(status && !sending);
    // Reset on each refresh, so that only the sent message with its receipt number can be selected
    // and copied.
    statusText_->setSelectable(false);
    // The row is hidden at this point, so its old symbol and text can stay until the next status
    // replaces them.
    if (!status) return;
    switch (status->kind) {
    case FeedbackForm::Status::Kind::sending:
        statusText_->setMessage(msg("正在发送反馈…"));
        break;
    case FeedbackForm::Status::Kind::sent:
        statusSymbol_->setSymbol("checkmark.circle");
        statusSymbol_->setColor(KR::green);
        statusText_->setMessage(msg("反馈已收到，编号 ", status->receipt, "。"));
        statusText_->setSelectable(true);
        break;
    case FeedbackForm::Status::Kind::failed:
        statusSymbol_->setSymbol("exclamationmark.triangle");
        statusSymbol_->setColor(KR::orange);
        statusText_->setMessage(FeedbackErrors::message(status->error));
        break;
    }
}

} // namespace kestrovane
