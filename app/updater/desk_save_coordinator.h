#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace tamvo {

// Which parts of the desk hold unsaved edits; empty until a screen registers one.
class DeskSaveCoordinator : public QObject {
    Q_OBJECT
public:
    explicit DeskSaveCoordinator(QObject* parent = nullptr);

    const QSet<QString>& participants() const { return _participants; }
    bool disposed() const { return _disposed; }
    void dispose();

signals:
    void changed();

private:
    QSet<QString> _participants;
    bool _disposed = false;
};

}  // namespace tamvo
