/*
 * Builds the small labels, icon buttons and rows with one shared look. Labels start empty for the
 * caller to fill, and their styles are functions of the theme, not fixed colours.
 */
#include "model_views.h"

#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_text_button.h"
#include "core/ui/theme/quil_theme.h"

#include <QHBoxLayout>

namespace model_views {

QuilLabel* bodyLabel(const QString& name, QWidget* parent)
{
    auto* label = new QuilLabel(QString(), parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextStyle([](const QuilTheme& t) { return t.text.bodyMedium.withColor(t.colors.onSurface); });
    return label;
}

QuilLabel* smallLabel(const QString& name, QWidget* parent)
{
    auto* label = new QuilLabel(QString(), parent);
    label->setObjectName(name);
    label->setTextStyle([](const QuilTheme& t) { return t.text.bodySmall.withColor(t.colors.onSurfaceVariant); });
    return label;
}

QuilTextButton* iconButton(QuilIcon icon, const QString& tooltip, const QString& name, QWidget* parent)
{
    auto* button = new QuilTextButton(QString(), parent);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setIconSize(20);
    button->setPadding(QMargins(10, 10, 10, 10));
    // The 20 px icon plus 10 px padding on both sides gives 40, matching this minimum.
    button->setMinimumButtonSize(QSize(40, 40));
    button->setToolTip(tooltip);
    // The button has no text, so the tooltip also serves as its name for screen readers.
    button->setAccessibleName(tooltip);
    return button;
}

// The row is made without a parent, so the caller must place it in one. Adding the views to its
// layout makes the row their parent.
QWidget* inRow(QList<QWidget*> views)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(QuilUiTokens::spaceS);
    for (QWidget* view : views)
        layout->addWidget(view);
    return row;
}

} // namespace model_views
