#include "quil_theme.h"

QPalette buildQuilPalette()
{
    QPalette palette;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, quil_colors::surface);
        palette.setColor(group, QPalette::Base, quil_colors::surface);
        palette.setColor(group, QPalette::WindowText, quil_colors::onSurface);
        palette.setColor(group, QPalette::Text, quil_colors::onSurface);
        palette.setColor(group, QPalette::ButtonText, quil_colors::onSurface);
        palette.setColor(group, QPalette::Button, quil_colors::surface.lighter(160));
        palette.setColor(group, QPalette::Highlight, quil_colors::primary);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::PlaceholderText, quil_colors::onSurfaceVariant);
        palette.setColor(group, QPalette::ToolTipBase, quil_colors::surface);
        palette.setColor(group, QPalette::ToolTipText, quil_colors::onSurface);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, quil_colors::surface);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, quil_colors::onSurfaceVariant);
    palette.setColor(QPalette::Disabled, QPalette::Text, quil_colors::onSurfaceVariant);
    return palette;
}
