#pragma once

// The HTTP exchange shared by the operations of TamvoClient; not for use outside app/api.

#include "api/tamvo_client.h"

#include <QNetworkRequest>

class QNetworkReply;

namespace tamvo::client_detail {

QNetworkRequest makeRequest(const QString& url, const HeaderList& headers);
// Awaits the whole answer and decodes it; a reply without an HTTP status never reached the
// server's answer (ApiTransportError).
QCoro::Task<ApiAnswer> finish(QNetworkReply* reply);

}  // namespace tamvo::client_detail
