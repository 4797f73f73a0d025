#include "quil_select.h"

#include "core/ui/theme/quil_theme.h"
#include "quil_icon_view.h"
#include "quil_painting.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int kArrowSize = 20;
constexpr int kItemIconSize = 18;
constexpr int kIconRole = Qt::UserRole + 1;

QuilTextStyle fieldStyle(const QuilTheme& theme)
{
    return theme.text.bodyMedium.withWeight(600);
}

// The menu's entries: the label on one line with an ellipsis, a faint highlight under the
// pointer or the keyboard's current entry.
class EntryDelegate : public QStyledItemDelegate {
public:
    explicit EntryDelegate(QWidget* owner) : QStyledItemDelegate(owner), _owner(owner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QuilTheme& theme = quilTheme(_owner);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Selected))
            painter->fillRect(option.rect, theme.colors.surfaceContainerHighest);
        const QuilTextStyle style = fieldStyle(theme);
        painter->setFont(style.font);
        painter->setPen(theme.colors.onSurface);
        QRect inner =
            option.rect.adjusted(theme.tokens.spaceL, theme.tokens.spaceS, -theme.tokens.spaceL, -theme.tokens.spaceS);
        if (const QVariant icon = index.data(kIconRole); icon.isValid()) {
            const QRect box(inner.left(), inner.center().y() - kItemIconSize / 2, kItemIconSize, kItemIconSize);
            paintQuilIcon(*painter, box, QuilIcon(char16_t(icon.toUInt())), kItemIconSize, theme.colors.primary);
            inner.setLeft(box.right() + 1 + theme.tokens.spaceS);
        }
        painter->drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetricsF(style.font).elidedText(index.data().toString(), Qt::ElideRight, inner.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {0, QuilSelect::kEntryHeight};
    }

private:
    QWidget* _owner;
};

// The popup frame: surface background, rounded, hairline border.
class MenuFrame : public QWidget {
public:
    explicit MenuFrame(QWidget* owner)
        : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuilTheme& theme = quilTheme(parentWidget());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = quilRoundedShape(rect(), theme.tokens.cornerRadius);
        painter.fillPath(shape, theme.colors.surface);
        painter.setPen(QPen(theme.colors.outlineVariant, theme.tokens.borderWidth));
        painter.drawPath(shape);
    }
};

} // namespace

QuilSelect::QuilSelect(QList<QuilSelectItem> items, const QString& value, const QString& placeholder, QWidget* parent)
    : QAbstractButton(parent), _items(std::move(items)), _value(value), _placeholder(placeholder)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(QuilUiTokens::controlHeight);
    setText(shownText());
    connect(this, &QAbstractButton::clicked, this, &QuilSelect::openMenu);
}

QuilSelect::~QuilSelect()
{
    // A menu still open (or closed and not yet deleted) goes first, while this select is whole:
    // its destroyed() handler writes to this select.
    if (_menu) {
        disconnect(_menu, nullptr, this, nullptr);
        delete _menu.data();
    }
}

void QuilSelect::setItems(QList<QuilSelectItem> items)
{
    _items = std::move(items);
    setText(shownText());
    update();
}

void QuilSelect::setValue(const QString& value)
{
    _value = value;
    setText(shownText());
    update();
}

void QuilSelect::setPlaceholder(const QString& placeholder)
{
    _placeholder = placeholder;
    setText(shownText());
    update();
}

QString QuilSelect::shownText() const
{
    for (const QuilSelectItem& item : _items) {
        if (item.value == _value)
            return item.label;
    }
    return _placeholder;
}

QListWidget* QuilSelect::menuList() const
{
    return _menu ? _menu->findChild<QListWidget*>() : nullptr;
}

QSize QuilSelect::sizeHint() const
{
    const QuilTheme& theme = quilTheme(this);
    const QFontMetricsF metrics(fieldStyle(theme).font);
    qreal widest = metrics.horizontalAdvance(_placeholder);
    for (const QuilSelectItem& item : _items)
        widest = std::max(widest, metrics.horizontalAdvance(item.label)
                                      + (item.icon ? kItemIconSize + theme.tokens.spaceS : 0));
    return QSize(int(std::ceil(widest)) + 2 * theme.tokens.spaceL + theme.tokens.spaceS + kArrowSize,
                 theme.tokens.controlHeight);
}

QSize QuilSelect::minimumSizeHint() const
{
    const QuilTheme& theme = quilTheme(this);
    return QSize(2 * theme.tokens.spaceL + theme.tokens.spaceS + kArrowSize + 40, theme.tokens.controlHeight);
}

void QuilSelect::openMenu()
{
    if (!isEnabled() || _menu || _items.isEmpty())
        return;
    auto* frame = new MenuFrame(this);
    frame->setObjectName(QStringLiteral("selectMenu"));
    auto* list = new QListWidget(frame);
    list->setObjectName(QStringLiteral("selectMenuList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setItemDelegate(new EntryDelegate(this));
    list->setMouseTracking(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    for (const QuilSelectItem& item : _items) {
        auto* entry = new QListWidgetItem(item.label, list);
        if (item.icon)
            entry->setData(kIconRole, uint(*item.icon));
    }
    int current = 0;
    for (qsizetype i = 0; i < _items.size(); ++i) {
        if (_items[i].value == _value)
            current = int(i);
    }
    list->setCurrentRow(current);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(list);

    const int height = std::min<int>(int(_items.size()) * kEntryHeight + 2, kMenuMaxHeight);
    QPoint below = mapToGlobal(QPoint(0, this->height() + 2));
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        if (below.y() + height > area.bottom())
            below.setY(mapToGlobal(QPoint(0, 0)).y() - height - 2);
    }
    frame->setGeometry(QRect(below, QSize(width(), height)));
    const QList<QuilSelectItem> items = _items;
    QPointer<QuilSelect> self(this);
    const auto choose = [self, frame, items](int row) {
        if (row < 0 || row >= items.size())
            return;
        frame->close();
        if (self)
            Q_EMIT self->valueChosen(items[row].value);
    };
    connect(list, &QListWidget::itemClicked, frame, [list, choose](QListWidgetItem* item) { choose(list->row(item)); });
    connect(list, &QListWidget::itemActivated, frame,
            [list, choose](QListWidgetItem* item) { choose(list->row(item)); });
    connect(frame, &QObject::destroyed, this, [this] {
        _menu = nullptr;
        update();
    });
    _menu = frame;
    frame->show();
    list->setFocus(Qt::PopupFocusReason);
}

void QuilSelect::paintEvent(QPaintEvent*)
{
    const QuilTheme& theme = quilTheme(this);
    const qreal radius = theme.tokens.cornerRadius;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = quilRoundedShape(rect(), radius);
    painter.fillPath(shape, theme.colors.surface);
    if (_hovered && isEnabled())
        painter.fillPath(shape, atOpacity(theme.colors.surfaceContainerHigh, 0.25));
    painter.setPen(QPen(hasFocus() ? theme.colors.secondary : theme.colors.outlineVariant,
                        hasFocus() ? 2 : theme.tokens.borderWidth));
    painter.drawPath(shape);

    const QuilTextStyle style = fieldStyle(theme);
    const int left = theme.tokens.spaceL;
    const QRect arrow(width() - left - kArrowSize, (height() - kArrowSize) / 2, kArrowSize, kArrowSize);
    QRect textBox(left, 0, arrow.left() - theme.tokens.spaceS - left, height());
    for (const QuilSelectItem& item : _items) {
        if (item.value == _value && item.icon) {
            const QRect box(left, (height() - kItemIconSize) / 2, kItemIconSize, kItemIconSize);
            paintQuilIcon(painter, box, *item.icon, kItemIconSize,
                          isEnabled() ? theme.colors.primary : theme.colors.onSurfaceVariant);
            textBox.setLeft(box.right() + 1 + theme.tokens.spaceS);
        }
    }
    painter.setFont(style.font);
    painter.setPen(isEnabled() ? theme.colors.onSurface : theme.colors.onSurfaceVariant);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(style.font).elidedText(shownText(), Qt::ElideRight, textBox.width()));
    paintQuilIcon(painter, arrow, QuilIcon::chevronDown, kArrowSize,
                  isEnabled() ? theme.colors.onSurfaceVariant : atOpacity(theme.colors.onSurfaceVariant, 0.7));
}

void QuilSelect::keyPressEvent(QKeyEvent* event)
{
    const bool opens = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space
                       || (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier));
    if (opens) {
        openMenu();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void QuilSelect::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QuilSelect::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void QuilSelect::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractButton::changeEvent(event);
}
