#pragma once

#include <QWidget>

class QLabel;

namespace tamvo {

// A key hint: the keys in a small card-coloured key-cap box with a hairline border (9.5 px bold
// monospace), then the label (10.5 px, muted).
class KeyChip : public QWidget {
    Q_OBJECT
public:
    KeyChip(const QString& keys, const QString& label, QWidget* parent = nullptr);

    QString keys() const;
    QString label() const;
    void setKeys(const QString& keys);
    void setLabel(const QString& label);

private:
    QLabel* _keys;
    QLabel* _label;
};

}  // namespace tamvo
