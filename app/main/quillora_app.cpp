#include "quillora_app.h"

#include "core/ui/components/quil_cross_fade.h"
#include "core/ui/theme/desktop_appearance.h"
#include "core/ui/theme/quil_ui_tokens.h"
#include "screens/main/main_page.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

QuilloraApp::QuilloraApp(DesktopAppearance* appearance, QWidget* parent)
    : QWidget(parent), _appearance(appearance), _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("quilloraApp"));
    setAutoFillBackground(true);
    // The theme is in place before the first page reads it.
    _applyAppearance();
    _mainPage = new MainPage(this);
    _stack->addWidget(_mainPage);
    // As the floating pill the window is see-through around the pill.
    connect(_mainPage, &MainPage::overlayOnlyChanged, this, [this](bool on) { setAutoFillBackground(!on); });
    if (_appearance)
        connect(_appearance, &DesktopAppearance::preferenceChanged, this, &QuilloraApp::_applyAppearance);
}

void QuilloraApp::_applyAppearance()
{
    const QuilBrightness brightness = brightnessFor(_appearance ? _appearance->preferred() : std::nullopt);
    if (brightness != _brightness)
        QuilCrossFade::begin(this);
    _brightness = brightness;
    setQuilTheme(this, _brightness == QuilBrightness::light ? &_light : &_dark);
}

void QuilloraApp::showStartupFailure(const QString& message)
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("startupFailure"));
    auto* title = new QLabel(tr("Ondrelis could not start"), page);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::ExtraBold);
    title->setFont(titleFont);
    auto* detail = new QLabel(message, page);
    detail->setObjectName(QStringLiteral("startupFailureMessage"));
    detail->setWordWrap(true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detail->setAlignment(Qt::AlignHCenter);
    detail->setMaximumWidth(QuilUiTokens::maxContentWidth);
    // Centred by stretches, not by an alignment flag: an aligned wrapped label gets the height of
    // its size hint and loses its last lines.
    auto* detailRow = new QHBoxLayout();
    detailRow->addStretch(1);
    detailRow->addWidget(detail, 100);
    detailRow->addStretch(1);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(QuilUiTokens::pagePadding, QuilUiTokens::pagePadding, QuilUiTokens::pagePadding,
                               QuilUiTokens::pagePadding);
    layout->addStretch(1);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(QuilUiTokens::spaceM);
    layout->addLayout(detailRow);
    layout->addStretch(1);

    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
}
