#include "panorel_ui_fixture.h"

#include "support/test_env.h"

#include <QCoreApplication>
#include <QLabel>

namespace panorel_ui_fixture {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResult;

namespace {

QCoro::Task<void> track(QCoro::Task<EncodableValue> task, std::shared_ptr<Outcome> outcome) {
    try {
        outcome->value = co_await task;
    } catch (const std::exception& e) {
        outcome->error = QString::fromUtf8(e.what());
    }
    outcome->done = true;
}

QCoro::Task<void> trackVoid(QCoro::Task<void> task, std::shared_ptr<Finished> finished) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        finished->error = QString::fromUtf8(e.what());
    }
    finished->done = true;
}

}  // namespace

std::shared_ptr<Finished> startTask(QCoro::Task<void> task) {
    auto finished = std::make_shared<Finished>();
    trackVoid(std::move(task), finished);
    return finished;
}

EncodableMap displayMap(QRectF visible, QSizeF size) {
    return EncodableMap{
        {"id", "1"},
        {"name", "screen"},
        {"size", EncodableMap{{"width", size.width()}, {"height", size.height()}}},
        {"visiblePosition", EncodableMap{{"dx", visible.x()}, {"dy", visible.y()}}},
        {"visibleSize", EncodableMap{{"width", visible.width()}, {"height", visible.height()}}},
    };
}

QString describe(const EncodableValue& value) {
    if (value.isNull()) return QStringLiteral("null");
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isInt()) return QString::number(value.toInt());
    if (value.isDouble()) return QString::number(value.toDouble(), 'f', 1);
    if (value.isString()) return value.toString();
    if (value.isMap()) {
        QStringList pairs;
        for (const auto& [key, entry] : value.toMap()) pairs << key.toString() + QLatin1Char('=') + describe(entry);
        return QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (value.isList()) {
        QStringList items;
        for (const EncodableValue& entry : value.toList()) items << describe(entry);
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return value.debugString();
}

Framework::Framework() {
    engine.setFrameInterval(3600 * 1000);
    engine.addErrorHook([this](const QString& context, std::exception_ptr error) {
        QString what = QStringLiteral("?");
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
        reportedErrors << context + QStringLiteral(": ") + what;
    });
    mainView = engine.createView();
    displays = {displayMap(QRectF(0, 25, 1440, 875), QSizeF(1440, 900))};

    host.answer([this](const MethodCall& call, MethodResult result) {
        const EncodableMap arguments = call.arguments.toMap();
        trace << call.method + QLatin1Char(' ') + describe(call.arguments);
        if (intercept && intercept(call, result)) return;
        if (const auto failure = failures.find(call.method); failure != failures.end()) {
            result.error(failure->second, QStringLiteral("scripted failure for viewId %1").arg(arguments.getInt("viewId")));
            return;
        }
        if (call.method == QLatin1String("checkExistViewId")) {
            result.success(existAnswer);
        } else if (call.method == QLatin1String("getBounds")) {
            result.success(EncodableMap{{"x", parentBounds.x()},
                                        {"y", parentBounds.y()},
                                        {"width", parentBounds.width()},
                                        {"height", parentBounds.height()}});
        } else if (call.method == QLatin1String("createModalDialog") || call.method == QLatin1String("createWindow")) {
            result.success();
            const int64_t token = arguments.getInt("token");
            if (creation == Creation::Answer) deliverCreated(token);
            else heldTokens.push_back(token);
        } else {
            result.success();
        }
    });
    screensEnd.answer([this](const MethodCall& call, MethodResult result) {
        if (call.method == QLatin1String("getPrimaryDisplay")) {
            result.success(displays.empty() ? EncodableValue() : EncodableValue(displays.front()));
        } else if (call.method == QLatin1String("getAllDisplays")) {
            EncodableList list(displays.begin(), displays.end());
            result.success(EncodableMap{{"displays", list}});
        } else if (call.method == QLatin1String("getCursorScreenPoint")) {
            result.success(EncodableMap{{"dx", cursor.x()}, {"dy", cursor.y()}});
        } else {
            result.notImplemented();
        }
    });
}

Framework::~Framework() {
    panorel::disposeMultiApp(engine);
    settle();
}

void Framework::start(panorel::MultiAppConfig config, bool firstFrame) {
    tamvo::test::run(panorel::runMultiApp(engine, std::move(config), [this](QWidget* viewRoot, int64_t publicId) {
        auto* label = new QLabel(QStringLiteral("desk"));
        desk = label;
        builtWith[engine.viewForWidget(viewRoot)] = publicId;
        return label;
    }));
    ASSERT_TRUE(tamvo::test::processEventsUntil([this] { return root().mainViewInitialized().isCompleted(); }));
    settle();
    if (!firstFrame) return;
    engine.runFrame();
    settle();
}

QWidget* Framework::contentOf(int64_t realId) const {
    QWidget* content = engine.viewContent(realId);
    if (!content) return nullptr;
    // Secondary views sit inside the shared look's wrapper.
    if (content->objectName() == QLatin1String("SharedEntryApp")) {
        if (auto* inner = content->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) return inner;
    }
    return content;
}

std::shared_ptr<Outcome> Framework::openDialog(panorel::DialogOptions options, QWidget* context) {
    auto outcome = std::make_shared<Outcome>();
    track(panorel::Panorel::addDialog(
              [this](QWidget* viewRoot, int64_t publicId) {
                  builtWith[engine.viewForWidget(viewRoot)] = publicId;
                  return new QLabel(QStringLiteral("dialog %1").arg(publicId));
              },
              std::move(options), context ? context : desk.data()),
          outcome);
    return outcome;
}

int64_t Framework::deliverCreated(int64_t token) {
    const int64_t view = engine.createView();
    hostEvents.invokeMethod(QStringLiteral("onEvent"),
                            EncodableMap{{"eventName", "viewCreated"}, {"viewId", view}, {"token", token}}, nullptr);
    return view;
}

void Framework::sendEvent(const EncodableMap& arguments) {
    hostEvents.invokeMethod(QStringLiteral("onEvent"), EncodableValue(arguments), nullptr);
}

void Framework::settle() {
    for (int round = 0; round < 200; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
    }
}

QStringList Framework::calls() const {
    QStringList lines;
    for (const MethodCall& call : host.calls()) lines << call.method + QLatin1Char(' ') + describe(call.arguments);
    return lines;
}

std::vector<EncodableMap> Framework::argumentsOf(const QString& method) const {
    std::vector<EncodableMap> found;
    for (const EncodableValue& arguments : host.argumentsOf(method)) found.push_back(arguments.toMap());
    return found;
}

}  // namespace panorel_ui_fixture
