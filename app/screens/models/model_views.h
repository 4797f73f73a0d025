#pragma once

#include "core/ui/theme/quil_icons.h"

#include <QList>
#include <QString>

class QWidget;
class QuilLabel;
class QuilTextButton;

// The small views the models screen's sections are built from.
namespace model_views {

QuilLabel* bodyLabel(const QString& name, QWidget* parent);
QuilLabel* smallLabel(const QString& name, QWidget* parent);
QuilTextButton* iconButton(QuilIcon icon, const QString& tooltip, const QString& name, QWidget* parent);
// Views side by side, as one settings row's control.
QWidget* inRow(QList<QWidget*> views);

} // namespace model_views
