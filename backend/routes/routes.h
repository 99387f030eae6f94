#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tamvo::backend {

class Router;
struct Context;

// Each module adds its routes, relative to "/api/v1".
void addAuthRoutes(Router& router, Context& context);
void addAccountRoutes(Router& router, Context& context);
void addWorkspaceRoutes(Router& router, Context& context);
void addAssistantRoutes(Router& router, Context& context);
void addMeetingRoutes(Router& router, Context& context);
void addAutomationRoutes(Router& router, Context& context);

struct TokenOwner {
    QString userId;
    QByteArray tokenHash;
};
// The user behind an "Authorization: Bearer …" header value, if the token is live.
std::optional<TokenOwner> ownerOfBearer(const Context& context, const QByteArray& authorization);
QByteArray sha256Hex(const QByteArray& data);

}  // namespace tamvo::backend
