#include "rest_test_util.h"

#include "support/test_env.h"

#include <QFile>
#include <gtest/gtest.h>

namespace tamvo::test {

namespace rest_test_util {
QCoro::Task<std::optional<QString>> tokenTask(std::optional<QString> token) { co_return token; }
}  // namespace
using namespace rest_test_util;

TokenProvider fixedToken(std::optional<QString> token) {
    return [token] { return tokenTask(token); };
}

void expectParts(const RecordedRequest& request, const std::vector<PartSpec>& expected) {
    EXPECT_TRUE(request.header("Content-Type").startsWith("multipart/form-data; boundary="))
        << request.header("Content-Type").constData();
    const QList<FormPart> parts = parseMultipart(request.header("Content-Type"), request.body);
    ASSERT_EQ(static_cast<size_t>(parts.size()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const FormPart& part = parts[static_cast<qsizetype>(i)];
        const PartSpec& want = expected[i];
        EXPECT_EQ(part.name(), want.name) << i;
        EXPECT_EQ(part.fileName(), want.fileName) << i;
        EXPECT_EQ(part.header("Content-Type"), want.contentType) << i;
        EXPECT_EQ(part.body, want.body) << i;
    }
}

QList<QByteArray> clientHeaderNames(const RecordedRequest& request) {
    QList<QByteArray> names;
    for (const QByteArray& name : request.headerNames()) {
        if (name == "x-request-id" || name == "authorization" || name == "content-type") names.append(name);
    }
    return names;
}

QString writeTempFile(const QString& name, const QByteArray& bytes) {
    const QString path = tempHome() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) ADD_FAILURE() << "cannot write " << path.toStdString();
    file.write(bytes);
    return path;
}

}  // namespace tamvo::test
