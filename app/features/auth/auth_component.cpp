#include "auth_component.h"

#include "core/ui/components/quil_ambient_scaffold.h"
#include "core/ui/components/quil_buttons.h"
#include "core/ui/components/quil_card.h"
#include "core/ui/components/quil_headers.h"
#include "core/ui/components/quil_scroll_area.h"
#include "core/ui/theme/quil_theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

AuthComponent::AuthComponent(const QString& title, const QString& subtitle, QWidget* body, std::function<void()> onBack,
                             QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new QuilAmbientScaffold(this);
    outer->addWidget(scaffold);

    auto* page = new QWidget;
    auto* centring = new QHBoxLayout(page);
    const int inset = QuilUiTokens::pagePadding;
    centring->setContentsMargins(inset, inset, inset, inset);
    auto* column = new QWidget(page);
    column->setMaximumWidth(std::min(kMaxWidth, QuilUiTokens::maxContentWidth));
    centring->addStretch(1);
    centring->addWidget(column, 100);
    centring->addStretch(1);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(new QuilPageHeader(title, subtitle, column));
    auto* card = new QuilCard(column);
    body->setParent(card);
    static_cast<QVBoxLayout*>(card->layout())->addWidget(body);
    layout->addWidget(card);
    layout->addSpacing(QuilUiTokens::spaceM);
    auto* back = new QuilSecondaryButton(QStringLiteral("Back"), column);
    back->setObjectName(QStringLiteral("authBack"));
    connect(back, &QAbstractButton::clicked, this, [onBack = std::move(onBack)] {
        if (onBack)
            onBack();
    });
    layout->addWidget(back, 0, Qt::AlignLeft);
    layout->addStretch(2);

    auto* scroll = new QuilScrollArea;
    scroll->setContent(page);
    scaffold->setContent(scroll);
}
