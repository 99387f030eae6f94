#pragma once

#include "api/tamvo_client.h"
#include "fake_http_server.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tamvo::test {

TokenProvider fixedToken(std::optional<QString> token);

// One expected multipart part; a null fileName means a text field.
struct PartSpec {
    QByteArray name;
    QByteArray fileName;
    QByteArray contentType;
    QByteArray body;
};

// Compares the parts of a recorded multipart request with `expected`, in order.
void expectParts(const RecordedRequest& request, const std::vector<PartSpec>& expected);

// The headers the client itself sets, lower-cased, in the order sent.
QList<QByteArray> clientHeaderNames(const RecordedRequest& request);

// Writes `bytes` to a file under the test's temporary home and returns its path.
QString writeTempFile(const QString& name, const QByteArray& bytes);

}  // namespace tamvo::test
