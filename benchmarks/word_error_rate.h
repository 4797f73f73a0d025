#pragma once

#include <QStringList>

// Words of a text for scoring: lower case, letters and digits only.
QStringList scoringWords(const QString& text);

// Word error rate of a hypothesis against a reference: (substitutions + deletions +
// insertions) / reference words.
double wordErrorRate(const QString& reference, const QString& hypothesis);
