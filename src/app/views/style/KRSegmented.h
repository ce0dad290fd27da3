#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "core/LocalizedMessage.h"

class QHBoxLayout;

namespace kestrovane {

// The row of options behind KRSegmented, by index. Each option is a checkable button, so its
// whole rectangle is its hit area and the selected one reports itself checked to accessibility.
class KRSegmentedControl : public QWidget {
public:
    enum class Style { trough, plain };

    KRSegmentedControl(Style style, const LocalizedMessage &accessibilityTitle, QWidget *parent = nullptr);

    Style segmentedStyle() const { return style_; }
    void setTitles(const std::vector<LocalizedMessage> &titles);
    // -1 (or any index outside the options) shows every option unselected.
    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }
    int count() const { return static_cast<int>(options_.size()); }
    QAbstractButton *option(int index) const;

    // Called with the index of the option the user pressed.
    std::function<void(int)> onPress;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class Option;
    void retranslate();

    Style style_;
    LocalizedMessage accessibilityTitle_;
    std::vector<LocalizedMessage> titles_;
    std::vector<Option *> options_;
    QHBoxLayout *row_;
    int selected_ = -1;
};

// The shared segmented picker over any equatable value: options as (value, title) pairs and
// the selection as a two-way binding (read with `get`, written with `set`). After `set` it
// reads the binding again, so a refused change shows what the owner kept; owners call
// refresh() when the bound value changes elsewhere.
template <typename Value>
class KRSegmented : public KRSegmentedControl {
public:
    using Style = KRSegmentedControl::Style;

    KRSegmented(std::vector<std::pair<Value, LocalizedMessage>> options, std::function<Value()> get,
                std::function<void(const Value &)> set, Style style,
                const LocalizedMessage &accessibilityTitle, QWidget *parent = nullptr)
        : KRSegmentedControl(style, accessibilityTitle, parent), get_(std::move(get)),
          set_(std::move(set)) {
        setOptions(std::move(options));
        onPress = [this](int index) {
            if (set_) set_(values_.at(index));
            refresh();
        };
    }

    void setOptions(std::vector<std::pair<Value, LocalizedMessage>> options) {
        values_.clear();
        std::vector<LocalizedMessage> titles;
        for (auto &[value, title] : options) {
            values_.push_back(std::move(value));
            titles.push_back(std::move(title));
        }
        setTitles(titles);
        refresh();
    }

    void refresh() {
        int index = -1;
        if (get_) {
            const Value current = get_();
            for (size_t i = 0; i < values_.size(); ++i) {
                if (values_[i] == current) {
                    index = static_cast<int>(i);
                    break;
                }
            }
        }
        setSelectedIndex(index);
    }

private:
    std::vector<Value> values_;
    std::function<Value()> get_;
    std::function<void(const Value &)> set_;
};

} // namespace kestrovane
