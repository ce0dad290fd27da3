#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QFrame>
#include <QWidget>

#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"
#include "core/LocalizedMessage.h"

class QLabel;

namespace kestrovane {

class KRLabel;

// A numbered step of the connection page: an optional number badge, then a title line (icon
// and title, an optional explanation button with its popover, an optional reading at the right
// end) above the step's content. Shared by the pairing guide and the volume key test.
class ConnectionRow : public QWidget {
public:
    ConnectionRow(std::optional<int> number, const LocalizedMessage &title, const QString &symbol,
                  std::optional<LocalizedMessage> help, bool hasTrailing, QWidget *content,
                  QWidget *parent = nullptr);

    // The reading at the right end of the title line (a row made with hasTrailing).
    void setTrailing(const QString &text);

    // The explanation popover. Its button toggles it; a click elsewhere dismisses it.
    bool helpShown() const { return helpShown_; }
    void setHelpShown(bool shown);
    std::function<void(bool)> onHelpShownChanged;

    QWidget *badge() const { return badge_; }
    QAbstractButton *helpButton() const { return helpButton_; }
    QLabel *trailingLabel() const;
    QWidget *helpPopover() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    class Popover;
    void popoverHidden();
    void retranslateHelp();

    QWidget *badge_ = nullptr;
    QAbstractButton *helpButton_ = nullptr;
    KRLabel *trailing_ = nullptr;
    Popover *popover_ = nullptr;
    std::optional<LocalizedMessage> help_;
    bool helpShown_ = false;
};

// The picture of keys held together: key caps tinted in one colour, "＋" between them, then
// "hold together for 5 seconds". Read by accessibility as one sentence.
class KeyCombo : public QWidget {
public:
    struct Key {
        QString symbol;   // one of the kit's symbols, or empty for none
        LocalizedMessage title;
        friend bool operator==(const Key &, const Key &) = default;
    };

    KeyCombo(std::vector<Key> keys, KRColor tint, QWidget *parent = nullptr);

    void setKeys(std::vector<Key> keys);
    const std::vector<Key> &keys() const { return keys_; }
    KRColor tint() const { return tint_; }

    // "<title> 加 <title> 同时按住 5 秒" in the translator's language.
    static QString accessibleNameFor(const std::vector<Key> &keys, const ViewTranslation &tr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();

    std::vector<Key> keys_;
    KRColor tint_;
};

// A button drawn as a link in the accent colour, its title rendered in its view's language.
class ConnectionLinkButton : public QAbstractButton {
public:
    ConnectionLinkButton(const LocalizedMessage &title, const QFont &font, QWidget *parent = nullptr);
    void setTitle(const LocalizedMessage &title);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    LocalizedMessage title_;
};

} // namespace kestrovane
