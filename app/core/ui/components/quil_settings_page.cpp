#include "quil_settings_page.h"

#include "core/ui/components/quil_headers.h"
#include "core/ui/components/quil_scroll_area.h"
#include "core/ui/theme/quil_ui_tokens.h"

#include <QVBoxLayout>

namespace QuilSettingsPage {

void fill(QWidget* page, const QString& title, const QString& subtitle, const QList<QWidget*>& sections)
{
    auto* content = new QWidget;
    content->setMaximumWidth(QuilUiTokens::maxContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(QuilUiTokens::spaceXl);
    column->addWidget(new QuilPageHeader(title, subtitle, content));
    for (QWidget* section : sections)
        column->addWidget(section);
    column->addStretch(1);
    QuilScrollArea::fillPage(page, content);
}

} // namespace QuilSettingsPage
