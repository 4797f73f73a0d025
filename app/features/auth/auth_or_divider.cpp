#include "auth_or_divider.h"

#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_settings_row.h"
#include "core/ui/theme/quil_theme.h"

#include <QHBoxLayout>

AuthOrDivider::AuthOrDivider(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(QuilUiTokens::spaceS);
    auto* word = new QuilLabel(QStringLiteral("or"), this);
    word->setTextStyle([](const QuilTheme& t) { return t.text.bodySmall.withColor(t.colors.onSurfaceVariant); });
    row->addWidget(new QuilDivider(this), 1, Qt::AlignVCenter);
    row->addWidget(word);
    row->addWidget(new QuilDivider(this), 1, Qt::AlignVCenter);
}
