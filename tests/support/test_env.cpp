#include "test_env.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace tamvo::test {

bool processEventsUntil(const std::function<bool()>& done, int maxRounds) {
    for (int i = 0; i < maxRounds; ++i) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
    }
    return done();
}

}  // namespace tamvo::test
