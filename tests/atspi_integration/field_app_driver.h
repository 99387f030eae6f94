#pragma once

// Drives tamvo-atspi-field-app, the other application of the accessibility integration tests,
// over its standard input and output.
#include "os/linux/atspi_accessibility.h"

#include <QProcess>
#include <QStringList>
#include <QTest>

#include <map>

namespace tamvo::test::field_app {

inline constexpr int kWaitMs = 15000;
inline constexpr int kClipboardSettleMs = 3000;

class FieldApp {
public:
    FieldApp() = default;
    FieldApp(const FieldApp&) = delete;
    FieldApp& operator=(const FieldApp&) = delete;
    ~FieldApp() { stop(); }

    bool start(const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral(TAMVO_FIELD_APP), arguments);
        const QByteArray ready = line("ready ");
        if (ready.isEmpty()) return false;
        _pid = ready.mid(6).toLongLong();
        return _pid > 0;
    }

    static QStringList field(const QString& mode, const QString& text, int start, int length) {
        return {mode, QString::fromLatin1(text.toUtf8().toBase64()), QString::number(start), QString::number(length)};
    }

    // The arguments of a clipboard owner offering `offered` (type → bytes).
    static QStringList clipboardOwner(const std::map<QString, QByteArray>& offered) {
        QStringList arguments{QStringLiteral("clipboard")};
        for (const auto& [type, data] : offered) arguments.append(type + QLatin1Char('|') + QString::fromLatin1(data.toBase64()));
        return arguments;
    }

    qint64 pid() const { return _pid; }

    // The widget's text as the application itself holds it.
    QString value() {
        _process.write("value\n");
        return QString::fromUtf8(QByteArray::fromBase64(line("value ").mid(6)));
    }

    // What the application reads from the clipboard: type → bytes.
    std::map<QString, QByteArray> clipboard() {
        _process.write("clipboard\n");
        std::map<QString, QByteArray> types;
        const QByteArray answer = line("clipboard");
        for (const QByteArray& part : answer.split(' ').mid(1)) {
            const qsizetype eq = part.indexOf('|');
            if (eq > 0) types[QString::fromUtf8(part.left(eq))] = QByteArray::fromBase64(part.mid(eq + 1));
        }
        return types;
    }

    // The clipboard as the application reads it once it holds every type of `expected` with the
    // same bytes, asked again and again for a while: the application learns of a new owner over
    // its X connection, a little after the question may have reached it. The last answer when it
    // never does.
    std::map<QString, QByteArray> clipboardOnceItHolds(const std::map<QString, QByteArray>& expected) {
        std::map<QString, QByteArray> seen;
        (void)QTest::qWaitFor(
            [&] {
                seen = clipboard();
                for (const auto& [type, data] : expected) {
                    const auto it = seen.find(type);
                    if (it == seen.end() || it->second != data) return false;
                }
                return true;
            },
            kClipboardSettleMs);
        return seen;
    }

    void stop() {
        if (_process.state() == QProcess::NotRunning) return;
        _process.write("quit\n");
        if (!QTest::qWaitFor([&] { return _process.state() == QProcess::NotRunning; }, 3000)) {
            _process.kill();
            (void)QTest::qWaitFor([&] { return _process.state() == QProcess::NotRunning; }, 3000);
        }
    }

private:
    // The next line that starts with `prefix`; empty when none came in time.
    QByteArray line(const QByteArray& prefix) {
        QByteArray found;
        (void)QTest::qWaitFor(
            [&] {
                _buffer += _process.readAllStandardOutput();
                qsizetype eol = 0;
                while ((eol = _buffer.indexOf('\n')) >= 0) {
                    const QByteArray next = _buffer.left(eol);
                    _buffer.remove(0, eol + 1);
                    if (next.startsWith(prefix)) {
                        found = next;
                        return true;
                    }
                }
                return _process.state() == QProcess::NotRunning;
            },
            kWaitMs);
        return found;
    }

    QProcess _process;
    QByteArray _buffer;
    qint64 _pid = 0;
};

// The desktop's focused element once it belongs to `pid`.
inline os::AxElement focusedElementOf(os::AtSpiAccessibility& ax, qint64 pid) {
    os::AxElement found = 0;
    (void)QTest::qWaitFor(
        [&] {
            const auto focused =
                ax.attribute(ax.systemWideElement(), QStringLiteral("AXFocusedUIElement")).as<os::AxElement>();
            if (focused && ax.processId(*focused) == pid) found = *focused;
            return found != 0;
        },
        kWaitMs);
    return found;
}

}  // namespace tamvo::test::field_app
