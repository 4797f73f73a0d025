#pragma once

class QWidget;

// Gives the main window its start-up form: out of full-screen, maximised or minimised form,
// 1120 by 760, centred on the display under the pointer (the primary display when none is),
// at least 960 by 640, titled "Ondrelis"; then shows it and gives it keyboard focus.
void applyStartupWindowOptions(QWidget* window);
