#pragma once

#include <QList>
#include <QString>

class QWidget;

// A page of settings: its centred header, then its sections one under another (no wider than
// the content width), the whole page scrolling.
namespace QuilSettingsPage {

void fill(QWidget* page, const QString& title, const QString& subtitle, const QList<QWidget*>& sections);

} // namespace QuilSettingsPage
