#pragma once

#include "loopback_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// An OpenAI chat answer that gives the last message's text back: a clean-up that changes nothing.
inline LoopbackHttpServer::Response openAiEcho(const LoopbackHttpServer::Request& request)
{
    const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value("messages").toArray();
    const QString text = messages.last().toObject().value("content").toString();
    LoopbackHttpServer::Response response;
    response.body =
        QJsonDocument(
            QJsonObject{{"choices",
                         QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", text}}}}}}})
            .toJson(QJsonDocument::Compact);
    return response;
}
