#pragma once

#include <QString>

// Text as it may reach the history, the clipboard and another app: line breaks ("\r\n" becomes
// "\n") and tabs stay, every other control character goes (escape sequences that a terminal
// would act on, bells, carriage returns, backspaces, C1 controls).
QString plainText(const QString& text);
