#pragma once

#include "core/ui/theme/quil_icons.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QListWidget;

struct QuilSelectItem {
    QString value;
    QString label;
    // An icon in front of the label (in the primary colour), in the menu and in the field.
    std::optional<QuilIcon> icon = std::nullopt;
};

// A one-line field showing the current item's label (else the placeholder) with a down arrow;
// clicking it (or Space, Enter, Alt+Down) opens a menu anchored under it, exactly as wide, at
// most 320 high, one 40-high entry per item. Choosing an entry reports its value; closing the
// menu without a choice changes nothing. A disabled select cannot be opened.
class QuilSelect : public QAbstractButton {
    Q_OBJECT
public:
    explicit QuilSelect(QList<QuilSelectItem> items = {}, const QString& value = QString(),
                        const QString& placeholder = QString(), QWidget* parent = nullptr);
    ~QuilSelect() override;

    void setItems(QList<QuilSelectItem> items);
    void setValue(const QString& value);
    void setPlaceholder(const QString& placeholder);
    QString value() const { return _value; }
    // The text the field shows.
    QString shownText() const;
    bool isMenuOpen() const { return _menu; }
    QListWidget* menuList() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kMenuMaxHeight = 320;
    static constexpr int kEntryHeight = 40;

public Q_SLOTS:
    void openMenu();

Q_SIGNALS:
    void valueChosen(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QList<QuilSelectItem> _items;
    QString _value;
    QString _placeholder;
    bool _hovered = false;
    QPointer<QWidget> _menu;
};
