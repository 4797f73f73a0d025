/*
 * Builds the two fixed instruction texts, one for cleaning dictated text and one for turning it
 * into a prompt for an AI assistant. Each is a list of lines joined by newlines, and both ask for
 * the bare result, since any preface in the reply would become part of the text.
 */
#include "system_prompts.h"

#include <QStringList>

QString system_prompts::cleanup()
{
    // The four pieces form one running instruction, so the commas at the line ends belong to the
    // list of tasks.
    return QStringList{
        QStringLiteral("You are a text cleanup assistant. Clean up the following dictated text by:"),
        QStringLiteral("removing filler words (um, uh, hmm, like, you know, so, well, basically, actually, I mean),"),
        QStringLiteral("removing false starts and repeated phrases, fixing grammar without changing meaning or tone,"),
        QStringLiteral("preserving the speaker's intent and vocabulary. Output ONLY the cleaned text, nothing else."),
    }
        .join(QLatin1Char('\n'));
}

QString system_prompts::promptRefinement()
{
    // The empty strings become blank lines that set the parts of the prompt apart. The two
    // adjacent literals below form a single line.
    return QStringList{
        QStringLiteral("You are a prompt-writing assistant."),
        QString(),
        QStringLiteral("Convert the user's dictated intent into a clear, high-quality prompt they can paste into an AI "
                       "assistant."),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral("- Preserve the user's intent and key details. Do not invent facts."),
        QStringLiteral("- Expand shorthand into clear instructions."),
        QStringLiteral("- Keep it concise and actionable."),
        QStringLiteral("- Output ONLY the final prompt text (no quotes, no preface, no markdown fences)."),
    }
        .join(QLatin1Char('\n'));
}
