#include "chat_refinement.h"

QString emptyReplyMessage(const QString& failurePrefix, const QString& modelName)
{
    return failurePrefix + QStringLiteral("the model ") + modelName + QStringLiteral(" gave an empty reply");
}
