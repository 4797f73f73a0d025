#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class MainNavItem;
class QStackedWidget;

enum class MainSection { dashboard, history, models, settings };

// The main screen over the ambient backdrop: the sidebar (the logo and the four sections) and the
// selected section in the content area. Sections are built the first time they are shown.
class MainScreen : public QWidget {
    Q_OBJECT
public:
    using SectionFactory = std::function<QWidget*(MainSection section)>;

    explicit MainScreen(SectionFactory sections, QWidget* parent = nullptr);

    void showSection(MainSection section);
    MainSection section() const { return _section; }
    QWidget* sectionWidget(MainSection section) const;

Q_SIGNALS:
    void sectionRequested(MainSection section);

private:
    SectionFactory _factory;
    MainSection _section = MainSection::dashboard;
    QList<MainNavItem*> _items;
    QStackedWidget* _content;
    QList<QWidget*> _built{nullptr, nullptr, nullptr, nullptr};
};

// A section's header: its title, a one-line description, then its content at most 920 wide.
QWidget* makeSectionPage(const QString& title, const QString& description, QWidget* content = nullptr);
