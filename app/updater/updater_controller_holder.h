#pragma once

#include <QObject>
#include <QString>

namespace tamvo {

// The update state the desk shows. Nothing attaches an update controller while release signing
// keys are missing, so it stays idle and not mandatory.
class UpdaterControllerHolder : public QObject {
    Q_OBJECT
public:
    explicit UpdaterControllerHolder(QObject* parent = nullptr);

    const QString& phase() const { return _phase; }
    bool mandatory() const { return _mandatory; }
    bool disposed() const { return _disposed; }
    void dispose();

signals:
    void changed();

private:
    QString _phase = QStringLiteral("idle");
    bool _mandatory = false;
    bool _disposed = false;
};

}  // namespace tamvo
