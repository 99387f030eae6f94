#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace tamvo {

class OutlinedButton;

// The setup's wait for the onboarding record, centred: a text, and below it a thin progress bar
// while waiting or "Try again" after a failure.
class SetupLoadingView : public QWidget {
    Q_OBJECT
public:
    explicit SetupLoadingView(QWidget* parent = nullptr);

    void present(const QString& text, bool progress, bool tryAgain);

signals:
    void tryAgainRequested();

private:
    QLabel* _text;
    QProgressBar* _progress;
    OutlinedButton* _tryAgain;
};

}  // namespace tamvo
