/*
 * Lays out a fixed-width sidebar beside a stack of section pages and builds those pages on demand.
 * A click on a sidebar item only emits sectionRequested; the page and the highlight change when
 * the owner calls showSection(). That call asks the section factory for a page the first time,
 * puts it in the place of an empty placeholder and reuses it afterwards. The enum value of a
 * section doubles as its index in the stack, in _built and in the item list, so these orders must
 * agree.
 */
#include "main_screen.h"

#include "core/ui/components/quil_ambient_scaffold.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_scroll_area.h"
#include "core/ui/theme/quil_theme.h"
#include "main_nav_item.h"

#include <QPainter>
#include <QStackedWidget>
#include <QSvgWidget>
#include <QVBoxLayout>

namespace {

constexpr int kSidebarWidth = 268;

// The sidebar's column, with a hairline on its right.
class Sidebar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuilTheme& theme = quilTheme(this);
        QPainter painter(this);
        // The strip lies inside the widget's right edge: at a width of 268 and a border of 1 it
        // covers x = 267 only.
        painter.fillRect(QRect(width() - theme.tokens.borderWidth, 0, theme.tokens.borderWidth, height()),
                         theme.colors.outlineVariant);
    }
};

struct Entry {
    MainSection section;
    const char* label;
    QuilIcon icon;
    const char* name;
};

// Keep this in the order of MainSection: showSection() marks the item whose position equals
// int(section), so swapped rows would highlight the wrong entry.
const Entry kEntries[] = {{MainSection::dashboard, "Dashboard", QuilIcon::dashboard, "navDashboard"},
                          {MainSection::history, "History", QuilIcon::history, "navHistory"},
                          {MainSection::models, "Models", QuilIcon::tune, "navModels"},
                          {MainSection::settings, "Settings", QuilIcon::settings, "navSettings"}};

} // namespace

QWidget* makeSectionPage(const QString& title, const QString& description, QWidget* content)
{
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* heading = new QuilLabel(title, page);
    heading->setObjectName(QStringLiteral("sectionPageTitle"));
    heading->setTextStyle([](const QuilTheme& t) { return t.text.headlineSmall; });
    auto* subtitle = new QuilLabel(description, page);
    subtitle->setObjectName(QStringLiteral("sectionPageDescription"));
    subtitle->setTextStyle([](const QuilTheme& t) { return t.text.bodySmall.withColor(t.colors.onSurfaceVariant); });
    layout->addWidget(heading);
    layout->addSpacing(QuilUiTokens::spaceXs);
    layout->addWidget(subtitle);
    layout->addSpacing(QuilUiTokens::spaceL);
    // With no content, the stretch takes the spare height and holds the heading at the top.
    if (content) {
        content->setMaximumWidth(920);
        layout->addWidget(content, 1);
    } else {
        layout->addStretch(1);
    }
    return page;
}

MainScreen::MainScreen(SectionFactory sections, QWidget* parent) : QWidget(parent), _factory(std::move(sections))
{
    setObjectName(QStringLiteral("mainScreen"));
    const QuilTheme& theme = quilTheme(parent);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new QuilAmbientScaffold(this);
    outer->addWidget(scaffold);
    auto* row = new QWidget();
    scaffold->setContent(row);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);

    auto* sidebarScroll = new QuilScrollArea(row);
    sidebarScroll->setObjectName(QStringLiteral("sidebar"));
    sidebarScroll->setFixedWidth(kSidebarWidth);
    auto* sidebar = new Sidebar();
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(theme.tokens.spaceL, theme.tokens.spaceXl, theme.tokens.spaceL, theme.tokens.spaceL);
    column->setSpacing(theme.tokens.spaceXs);
    auto* logo = new QSvgWidget(QStringLiteral(":/assets/images/logo.svg"), sidebar);
    logo->setObjectName(QStringLiteral("sidebarLogo"));
    logo->setFixedSize(140, 35);
    logo->setAccessibleName(QStringLiteral("Ondrelis"));
    column->addWidget(logo, 0, Qt::AlignLeft);
    column->addSpacing(theme.tokens.spaceXl);
    for (const Entry& entry : kEntries) {
        auto* item = new MainNavItem(entry.icon, QLatin1String(entry.label), sidebar);
        item->setObjectName(QLatin1String(entry.name));
        const MainSection section = entry.section;
        connect(item, &QAbstractButton::clicked, this, [this, section] { Q_EMIT sectionRequested(section); });
        column->addWidget(item);
        _items.append(item);
    }
    column->addStretch(1);
    sidebarScroll->setContent(sidebar);

    rowLayout->addWidget(sidebarScroll);

    auto* contentArea = new QWidget(row);
    auto* contentLayout = new QVBoxLayout(contentArea);
    const int pad = theme.tokens.pagePadding;
    contentLayout->setContentsMargins(pad, pad, pad, pad);
    _content = new QStackedWidget(contentArea);
    _content->setObjectName(QStringLiteral("sectionContent"));
    // One empty page per section, so that each index is valid before its section is built;
    // settings, for instance, is page 3 from the start.
    for (int i = 0; i < 4; ++i)
        _content->addWidget(new QWidget());
    contentLayout->addWidget(_content);
    rowLayout->addWidget(contentArea, 1);
    // This runs the factory before the constructor returns, and it needs the stack and the items
    // to exist already.
    showSection(MainSection::dashboard);
}

// Null until showSection() has been called for this section.
QWidget* MainScreen::sectionWidget(MainSection section) const
{
    return _built[int(section)];
}

void MainScreen::showSection(MainSection section)
{
    _section = section;
    const int index = int(section);
    if (!_built[index]) {
        QWidget* built = _factory ? _factory(section) : nullptr;
        // A missing factory or a null page gives an empty widget, which is stored like a real
        // page, so the factory isn't asked again.
        if (!built)
            built = new QWidget();
        QWidget* placeholder = _content->widget(index);
        // The new page goes in first and pushes the placeholder to index + 1; removing that one
        // brings the later pages back to their own index. For history, models moves from 2 to 3
        // and back to 2.
        _content->insertWidget(index, built);
        _content->removeWidget(placeholder);
        // removeWidget() takes the page out of the stack but doesn't delete it.
        placeholder->deleteLater();
        _built[index] = built;
    }
    _content->setCurrentIndex(index);
    for (qsizetype i = 0; i < _items.size(); ++i)
        _items[i]->setSelected(int(i) == index);
}
