#pragma once

#include <QString>

// Turns an error's text form into the message a user sees: known failures get a fixed
// sentence; anything else loses a leading exception kind name ("CleanupException: ").
QString friendlyErrorMessage(const QString& errorText);
