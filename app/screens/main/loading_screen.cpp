#include "loading_screen.h"

#include "core/ui/components/quil_circular_wave_loader.h"
#include "core/ui/theme/quil_theme.h"

#include <QSvgWidget>
#include <QVBoxLayout>

namespace {
constexpr QSize kLogoSize(200, 50);
constexpr int kGap = 32;
constexpr int kLoaderSize = 48;
} // namespace

LoadingScreen::LoadingScreen(QWidget* parent) : QWidget(parent)
{
    auto* logo = new QSvgWidget(QStringLiteral(":/assets/images/logo.svg"), this);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setFixedSize(kLogoSize);

    auto* loader = new QuilCircularWaveLoader(kLoaderSize, quilTheme(parent).colors.primary, this);
    loader->setObjectName(QStringLiteral("loader"));

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(kGap);
    layout->addWidget(loader, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}
